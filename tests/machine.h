#pragma once

// What this machine gives the tests, for the unit tests of the unpacker,
// which ask it as the end-to-end tests do; it lives in
// tests/helpers/machine.h, and this name stays until those unit tests
// include it from there.

#include "tests/helpers/machine.h"

#pragma once

// The banners the unit tests of block_banner and big_banner expect, which
// they share with the end-to-end tests; they live in
// tests/helpers/expected_banners.h, and this name stays until those unit
// tests include it from there.

#include "tests/helpers/expected_banners.h"

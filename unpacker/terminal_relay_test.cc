#include "unpacker/terminal_relay.h"

#include "unpacker/landlock_rules.h"

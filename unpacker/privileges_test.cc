#include "unpacker/privileges.h"

#include "unpacker/syscall_filter.h"

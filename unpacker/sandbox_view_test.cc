#include "unpacker/sandbox_view.h"

#include "unpacker/confinement.h"

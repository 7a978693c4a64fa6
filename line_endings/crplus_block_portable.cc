// crplus's portable kernel, which every build holds and every processor
// runs: the whole conversion where no vector kernel is built, and the
// last in crplus_kernels() everywhere.

#include "line_endings/kernels.h"

#include "line_endings/kernel_parts.h"

namespace line_endings {

std::size_t plus_portable(const char* in, std::size_t size, char* out) { return plus_bytes(in, size, out); }

}  // namespace line_endings

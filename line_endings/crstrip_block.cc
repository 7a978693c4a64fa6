// crstrip's block conversion: the list of the kernels this processor runs,
// fastest first, and the choice of the first.

#include "line_endings/crstrip_block.h"

#include "common/processor.h"
#include "line_endings/kernels.h"

namespace line_endings {

CrstripKernelList crstrip_kernels() {
  CrstripKernelList kernels;
#if defined(__x86_64__)
  if (arcwares::has_ssse3()) kernels.add("ssse3", strip_ssse3);
  kernels.add("sse2", strip_sse2);
#elif defined(LINE_ENDINGS_NEON)
  kernels.add("neon", strip_neon);
#endif
  kernels.add("portable", strip_portable);
  return kernels;
}

std::size_t crstrip_block(char* data, std::size_t size) { return fastest_kernel<crstrip_kernels>()(data, size); }

}  // namespace line_endings

// crplus's block conversion: the list of the kernels this processor runs,
// fastest first, and the choice of the first.

#include "line_endings/crplus_block.h"

#include "common/processor.h"
#include "line_endings/kernels.h"

namespace line_endings {

CrplusKernelList crplus_kernels() {
  CrplusKernelList kernels;
#if defined(__x86_64__)
  if (arcwares::has_avx2()) kernels.add("avx2", plus_avx2);
  if (arcwares::has_ssse3()) kernels.add("ssse3", plus_ssse3);
  kernels.add("sse2", plus_sse2);
#elif defined(LINE_ENDINGS_NEON)
  kernels.add("neon", plus_neon);
#endif
  kernels.add("portable", plus_portable);
  return kernels;
}

std::size_t crplus_block(const char* in, std::size_t size, char* out) {
  return fastest_kernel<crplus_kernels>()(in, size, out);
}

}  // namespace line_endings

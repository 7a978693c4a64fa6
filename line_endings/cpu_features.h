#pragma once

// What the processor offers to the conversion kernels, asked when a
// program chooses its kernel at the first block.

namespace line_endings {

#if defined(__x86_64__)

inline bool has_ssse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

// AVX2 with the bit instructions the AVX2 kernel uses beside it.
inline bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("ssse3");
}

#endif

}  // namespace line_endings

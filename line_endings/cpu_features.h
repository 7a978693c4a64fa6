#pragma once

// What the processor offers to the conversion kernels, asked when a
// program chooses its kernel at the first block.

namespace line_endings {

#if defined(__x86_64__)

inline bool has_ssse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

// The byte compress of AVX-512 VBMI2, with the mask registers, byte
// compares and 256-bit forms the kernels use beside it.
inline bool has_avx512_compress() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("popcnt");
}

#endif

}  // namespace line_endings

#pragma once

// What the processor offers beyond the build's baseline, asked where a
// program lists the variants it can run (common/variant_list.h). The one
// place that asks: every variant that needs a feature names its check here.
// x86_64 alone has such features; an aarch64 build's baseline holds
// Advanced SIMD, and s390x's variants are the portable ones.

namespace arcwares {

#if defined(__x86_64__)

// SSSE3 (the byte shuffle); SSE2 is in the x86_64 baseline.
inline bool has_ssse3() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

// AVX2, with the bit instructions (BMI1, POPCNT) and SSSE3 that an AVX2
// variant may use beside it: every processor with AVX2 has them, but the
// check does not take that on trust.
inline bool has_avx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt") &&
         __builtin_cpu_supports("ssse3");
}

#endif

}  // namespace arcwares

#pragma once

// What the aarch64 kernels of crstrip and crplus share
// (crstrip_block_arm64.cc, crplus_block_arm64.cc): the bit mask of a
// compare over sixteen bytes, bit i for byte i, as x86's byte mask
// instruction gives it. Built where kernels.h defines LINE_ENDINGS_NEON.

#include "line_endings/kernels.h"

#if defined(LINE_ENDINGS_NEON)

#include <arm_neon.h>

namespace line_endings {

// Bit i of the result is set when byte i of matches is all ones. Each lane
// keeps its own weight, 1 << (i % 8), and each half's weights are summed
// across the lanes, so the mask does not depend on how lanes are numbered
// in a wider word.
inline unsigned low_and_high_mask(uint8x16_t matches, unsigned& high) {
  static constexpr unsigned char WEIGHT[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t bits = vandq_u8(matches, vld1q_u8(WEIGHT));
  high = vaddv_u8(vget_high_u8(bits));
  return vaddv_u8(vget_low_u8(bits));
}

inline unsigned byte_mask(uint8x16_t matches) {
  unsigned high = 0;
  const unsigned low = low_and_high_mask(matches, high);
  return low | high << 8;
}

}  // namespace line_endings

#endif

// crplus's kernel for aarch64, in Advanced SIMD, which every aarch64
// processor has. Built only where kernels.h defines LINE_ENDINGS_NEON.
#include "line_endings/kernels.h"

#if defined(LINE_ENDINGS_NEON)

#include <arm_neon.h>

#include "line_endings/kernel_parts.h"
#include "line_endings/neon_mask.h"

namespace line_endings {

// plus_ssse3 in Advanced SIMD, sixteen bytes at a time. A group of whole
// CR LF pairs goes out as it is, any other group with a CR one byte at a
// time. For a group without a CR, a table lookup by the LF mask of each
// half spreads that half out to make room for its CRs (an index of 16 or
// more gives 0, as 0x80 does in SSSE3's shuffle), which are then laid in.
// Eight input bytes have room for sixteen output bytes, so each half's
// 16-byte store stays in out.
std::size_t plus_neon(const char* in, std::size_t size, char* out) {
  const uint8x16_t cr = vdupq_n_u8(CR);
  const uint8x16_t lf = vdupq_n_u8(LF);
  const uint8x16_t second_half = vdupq_n_u8(8);
  char* to = out;
  const char* from = in;
  const char* const end = in + size;
  for (; end - from >= 16; from += 16) {
    const uint8x16_t group = vld1q_u8(reinterpret_cast<const unsigned char*>(from));
    const unsigned crs = byte_mask(vceqq_u8(group, cr));
    unsigned high = 0;
    const unsigned low = low_and_high_mask(vceqq_u8(group, lf), high);
    if (crs != 0) {
      if (only_crlf_pairs(crs, low | high << 8)) {
        vst1q_u8(reinterpret_cast<unsigned char*>(to), group);
        to += 16;
      } else {
        to += plus_bytes(from, 16, to);
      }
      continue;
    }
    const uint8x16_t first = vorrq_u8(vqtbl1q_u8(group, vld1q_u8(SPREAD.index[low])), vld1q_u8(SPREAD.crs[low]));
    const uint8x16_t second = vorrq_u8(vqtbl1q_u8(group, vaddq_u8(vld1q_u8(SPREAD.index[high]), second_half)),
                                       vld1q_u8(SPREAD.crs[high]));
    vst1q_u8(reinterpret_cast<unsigned char*>(to), first);
    vst1q_u8(reinterpret_cast<unsigned char*>(to + SPREAD.made[low]), second);
    to += SPREAD.made[low] + SPREAD.made[high];
  }
  to += plus_bytes(from, static_cast<std::size_t>(end - from), to);
  return static_cast<std::size_t>(to - out);
}

}  // namespace line_endings

#endif

// crstrip's kernel for aarch64, in Advanced SIMD, which every aarch64
// processor has. Built only where kernels.h defines LINE_ENDINGS_NEON.
#include "line_endings/kernels.h"

#if defined(LINE_ENDINGS_NEON)

#include <arm_neon.h>

#include "line_endings/kernel_parts.h"
#include "line_endings/neon_mask.h"

namespace line_endings {

// strip_ssse3 in Advanced SIMD: sixteen bytes at a time from the first CR
// on, without a branch; a table lookup by the CR mask of each half packs
// that half's kept bytes together (an index of 16 or more gives 0, as 0x80
// does in SSSE3's shuffle), and the halves are stored one after the other,
// eight bytes each. Each store ends within the group being read.
std::size_t strip_neon(char* data, std::size_t size) {
  const uint8x16_t cr = vdupq_n_u8(CR);
  const uint8x8_t second_half = vdup_n_u8(8);
  char* to = first_cr(data, size);
  const char* from = to;
  const char* const end = data + size;
  while (end - from >= 16) {
    const uint8x16_t group = vld1q_u8(reinterpret_cast<const unsigned char*>(from));
    unsigned high = 0;
    const unsigned low = low_and_high_mask(vceqq_u8(group, cr), high);
    const uint8x16_t order =
        vcombine_u8(vld1_u8(PACK.index[low]), vadd_u8(vld1_u8(PACK.index[high]), second_half));
    const uint8x16_t packed = vqtbl1q_u8(group, order);
    vst1_u8(reinterpret_cast<unsigned char*>(to), vget_low_u8(packed));
    to += PACK.kept[low];
    vst1_u8(reinterpret_cast<unsigned char*>(to), vget_high_u8(packed));
    to += PACK.kept[high];
    from += 16;
  }
  to += strip_bytes(from, static_cast<std::size_t>(end - from), to);
  return static_cast<std::size_t>(to - data);
}

}  // namespace line_endings

#endif

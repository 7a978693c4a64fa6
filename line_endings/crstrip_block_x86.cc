// crstrip's kernels for x86_64: SSE2, which every x86_64 processor has,
// and SSSE3, listed where the processor has it. Built only for x86_64.
#if defined(__x86_64__)

#include "line_endings/kernels.h"

#include <immintrin.h>

#include "line_endings/group_splice.h"
#include "line_endings/kernel_parts.h"

namespace line_endings {

// Sixteen bytes at a time from the first CR on. A group without a CR or
// with one CR, the common group when lines are longer than sixteen bytes,
// is handled in registers without a branch on where the CR stands; a group
// with several CRs goes one byte at a time. Each group's kept bytes are
// stored right after the bytes kept so far, which never lies past the
// group being read.
std::size_t strip_sse2(char* data, std::size_t size) {
  const __m128i cr = _mm_set1_epi8(CR);
  char* to = first_cr(data, size);
  const char* from = to;
  const char* const end = data + size;
  while (end - from >= 16) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, cr)));
    if ((crs & (crs - 1)) != 0) {
      to += strip_bytes(from, 16, to);
    } else {
      // The CR at p (16 when there is none): bytes before it stay, the
      // bytes after it move down by one.
      const unsigned p = static_cast<unsigned>(__builtin_ctz(crs | 0x10000u));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), splice_at(p, group, _mm_srli_si128(group, 1)));
      to += 16 - (crs != 0);
    }
    from += 16;
  }
  to += strip_bytes(from, static_cast<std::size_t>(end - from), to);
  return static_cast<std::size_t>(to - data);
}

// Sixteen bytes at a time from the first CR on, without a branch: a byte
// shuffle looked up by the CR mask of each half packs the kept bytes of
// that half together, and the two halves are stored one after the other,
// eight bytes each. Each store ends within the group being read.
__attribute__((target("ssse3"))) std::size_t strip_ssse3(char* data, std::size_t size) {
  const __m128i cr = _mm_set1_epi8(CR);
  // The second half's positions count from the group's byte 8; 0x80 + 8
  // still has the high bit that makes the shuffle give 0.
  const __m128i second_half = _mm_set_epi64x(0x0808080808080808, 0);
  char* to = first_cr(data, size);
  const char* from = to;
  const char* const end = data + size;
  while (end - from >= 16) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, cr)));
    const unsigned low = crs & 0xff;
    const unsigned high = crs >> 8;
    const __m128i order = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(PACK.index[low])),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(PACK.index[high])));
    const __m128i packed = _mm_shuffle_epi8(group, _mm_add_epi8(order, second_half));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), packed);
    to += PACK.kept[low];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to), _mm_unpackhi_epi64(packed, packed));
    to += PACK.kept[high];
    from += 16;
  }
  to += strip_bytes(from, static_cast<std::size_t>(end - from), to);
  return static_cast<std::size_t>(to - data);
}

}  // namespace line_endings

#endif

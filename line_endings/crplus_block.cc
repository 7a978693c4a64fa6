#include "line_endings/crplus_block.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace line_endings {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// One byte at a time: the last few bytes, and groups that hold a CR or
// more than one LF.
std::size_t plus_bytes(const char* in, std::size_t size, char* out) {
  char* to = out;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = in[i];
    if (c == CR) continue;
    if (c == LF) *to++ = CR;
    *to++ = c;
  }
  return static_cast<std::size_t>(to - out);
}

#if defined(__SSE2__)

// Byte i of the 16 bytes loaded from KEEP_BELOW + 16 - p is all ones
// exactly when i < p.
alignas(16) constexpr unsigned char KEEP_BELOW[32] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

#endif

}  // namespace

#if defined(__SSE2__)

// Sixteen bytes at a time: a group with no CR and at most one LF is
// converted in registers without a branch on where the LF stands (most
// text has lines longer than sixteen bytes). Such a group gives at most
// seventeen bytes, and out has room for two per input byte, so the
// seventeenth byte can always be stored.
std::size_t crplus_block(const char* in, std::size_t size, char* out) {
  const __m128i cr = _mm_set1_epi8(CR);
  const __m128i lf = _mm_set1_epi8(LF);
  char* to = out;
  const char* from = in;
  const char* const end = in + size;
  while (end - from >= 16) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, cr)));
    const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, lf)));
    if (crs != 0 || (lfs & (lfs - 1)) != 0) {
      to += plus_bytes(from, 16, to);
    } else {
      // The LF at p (16 when there is none): bytes before it stay, a CR
      // goes in at p, and the LF and the bytes after it move up by one.
      const unsigned p = static_cast<unsigned>(__builtin_ctz(lfs | 0x10000u));
      const __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(KEEP_BELOW + 16 - p));
      const __m128i moved = _mm_slli_si128(group, 1);
      const __m128i placed = _mm_or_si128(_mm_and_si128(below, group), _mm_andnot_si128(below, moved));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), placed);
      to[p] = CR;
      to[16] = from[15];
      to += 16 + (lfs != 0);
    }
    from += 16;
  }
  to += plus_bytes(from, static_cast<std::size_t>(end - from), to);
  return static_cast<std::size_t>(to - out);
}

#else

std::size_t crplus_block(const char* in, std::size_t size, char* out) { return plus_bytes(in, size, out); }

#endif

}  // namespace line_endings

#include "line_endings/crstrip_block.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace line_endings {
namespace {

constexpr char CR = '\r';

#if defined(__SSE2__)

// Copies from[0, size) to to, leaving out CRs; to may equal from or lie
// before it. Used for the last few bytes and for groups with several CRs.
std::size_t strip_bytes(const char* from, std::size_t size, char* to) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    char c = from[i];
    to[kept] = c;
    kept += c != CR;
  }
  return kept;
}

// Byte i of the 16 bytes loaded from KEEP_BELOW + 16 - p is all ones
// exactly when i < p.
alignas(16) constexpr unsigned char KEEP_BELOW[32] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

#endif

}  // namespace

#if defined(__SSE2__)

// Sixteen bytes at a time: a group without a CR or with one CR is handled
// in registers without a branch on where the CR stands (most text has
// lines longer than sixteen bytes); the kept bytes of each group are
// stored at the front, which never passes the group being read.
std::size_t crstrip_block(char* data, std::size_t size) {
  const __m128i cr = _mm_set1_epi8(CR);
  char* to = data;
  const char* from = data;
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
      const __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(KEEP_BELOW + 16 - p));
      const __m128i moved = _mm_srli_si128(group, 1);
      const __m128i kept = _mm_or_si128(_mm_and_si128(below, group), _mm_andnot_si128(below, moved));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), kept);
      to += 16 - (crs != 0);
    }
    from += 16;
  }
  to += strip_bytes(from, static_cast<std::size_t>(end - from), to);
  return static_cast<std::size_t>(to - data);
}

#else

std::size_t crstrip_block(char* data, std::size_t size) {
  char* to = static_cast<char*>(std::memchr(data, CR, size));
  if (to == nullptr) return size;
  const char* from = to + 1;
  const char* const end = data + size;
  while (from < end) {
    const char* next = static_cast<const char*>(std::memchr(from, CR, static_cast<std::size_t>(end - from)));
    const char* stop = next != nullptr ? next : end;
    std::memmove(to, from, static_cast<std::size_t>(stop - from));
    to += stop - from;
    if (next == nullptr) break;
    from = next + 1;
  }
  return static_cast<std::size_t>(to - data);
}

#endif

}  // namespace line_endings

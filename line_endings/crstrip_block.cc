#include "line_endings/crstrip_block.h"

#include "line_endings/cpu_features.h"
#include "line_endings/group_splice.h"
#include "line_endings/neon_mask.h"

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace line_endings {
namespace {

constexpr char CR = '\r';

// For processors without the vector kernels: memchr finds each CR and the
// bytes between two CRs move down in one piece.
std::size_t strip_portable(char* data, std::size_t size) {
  if (size == 0) return 0;  // data may then be null, which memchr must not see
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

#if defined(__x86_64__) || defined(LINE_ENDINGS_NEON)

// Where the first CR of data[0, size) stands, or its end: the bytes before
// it stay where they are, and memchr passes over them faster than any
// kernel that must move every byte after a CR.
char* first_cr(char* data, std::size_t size) {
  if (size == 0) return data;  // data may then be null, which memchr must not see
  char* cr = static_cast<char*>(std::memchr(data, CR, size));
  return cr != nullptr ? cr : data + size;
}

// Copies from[0, size) to to, leaving out CRs; to may equal from or lie
// before it. Used for the last few bytes and for groups with several CRs.
std::size_t strip_bytes(const char* from, std::size_t size, char* to) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = from[i];
    to[kept] = c;
    kept += c != CR;
  }
  return kept;
}

#endif

#if defined(__x86_64__)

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

#endif

#if defined(__x86_64__) || defined(LINE_ENDINGS_NEON)

// For each mask of the CRs among eight bytes: the positions of the bytes
// that stay, in order (0x80, which a byte shuffle turns into 0, after
// them), and how many stay.
struct PackTable {
  unsigned char index[256][8];
  unsigned char kept[256];
};

constexpr PackTable make_pack_table() {
  PackTable table{};
  for (unsigned crs = 0; crs < 256; ++crs) {
    unsigned kept = 0;
    for (unsigned i = 0; i < 8; ++i)
      if ((crs >> i & 1) == 0) table.index[crs][kept++] = static_cast<unsigned char>(i);
    table.kept[crs] = static_cast<unsigned char>(kept);
    while (kept < 8) table.index[crs][kept++] = 0x80;
  }
  return table;
}

alignas(64) constexpr PackTable PACK = make_pack_table();

#endif

#if defined(__x86_64__)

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

#endif

#if defined(LINE_ENDINGS_NEON)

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

#endif

}  // namespace

CrstripKernelList crstrip_kernels() {
  CrstripKernelList kernels;
#if defined(__x86_64__)
  if (has_ssse3()) kernels.add("ssse3", strip_ssse3);
  kernels.add("sse2", strip_sse2);
#elif defined(LINE_ENDINGS_NEON)
  kernels.add("neon", strip_neon);
#endif
  kernels.add("portable", strip_portable);
  return kernels;
}

std::size_t crstrip_block(char* data, std::size_t size) {
  return fastest_kernel<CrstripConvert, crstrip_kernels>()(data, size);
}

}  // namespace line_endings

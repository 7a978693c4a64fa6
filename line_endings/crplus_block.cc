#include "line_endings/crplus_block.h"

#include "line_endings/cpu_features.h"
#include "line_endings/group_splice.h"
#include "line_endings/neon_mask.h"

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace line_endings {
namespace {

constexpr char CR = '\r';
constexpr char LF = '\n';

// One byte at a time: the whole conversion on processors without the
// vector kernels, else the last few bytes and the groups they cannot take.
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

#if defined(__x86_64__) || defined(LINE_ENDINGS_NEON)

// True when the CR and LF masks of a group of sixteen show whole CR LF
// pairs and nothing else, so that the group comes out as it went in: the
// common case when the input is CR-LF text already. A CR in the group's
// last byte has its LF in the next group, so it is no pair here.
inline bool only_crlf_pairs(unsigned crs, unsigned lfs) {
  return crs != 0 && ((crs << 1) & 0xffff) == lfs && (crs & 0x8000) == 0;
}

#endif

#if defined(__x86_64__)

// Sixteen bytes at a time. A group of whole CR LF pairs goes out as it is.
// A group with no CR and at most one LF, the common group when lines are
// longer than sixteen bytes, is converted in registers without a branch on
// where the LF stands; it gives at most seventeen bytes, and the
// seventeenth is stored even when there is no LF, past the group's output,
// where the next group's store overwrites it: out's two bytes per input
// byte leave room for it. Any other group goes one byte at a time.
std::size_t plus_sse2(const char* in, std::size_t size, char* out) {
  const __m128i cr = _mm_set1_epi8(CR);
  const __m128i lf = _mm_set1_epi8(LF);
  char* to = out;
  const char* from = in;
  const char* const end = in + size;
  while (end - from >= 16) {
    const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, cr)));
    const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, lf)));
    if (only_crlf_pairs(crs, lfs)) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), group);
      to += 16;
    } else if (crs != 0 || (lfs & (lfs - 1)) != 0) {
      // A CR that is not part of a pair, or a second LF.
      to += plus_bytes(from, 16, to);
    } else {
      // The LF at p (16 when there is none): bytes before it stay, a CR
      // goes in at p, and the LF and the bytes after it move up by one.
      const unsigned p = static_cast<unsigned>(__builtin_ctz(lfs | 0x10000u));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), splice_at(p, group, _mm_slli_si128(group, 1)));
      to[p] = CR;
      to[16] = from[15];
      to += 16 + (lfs != 0);
    }
    from += 16;
  }
  to += plus_bytes(from, static_cast<std::size_t>(end - from), to);
  return static_cast<std::size_t>(to - out);
}

#endif

#if defined(__x86_64__) || defined(LINE_ENDINGS_NEON)

// For each mask of the LFs among eight bytes: where each of the sixteen
// output bytes comes from (0x80, which a byte shuffle turns into 0, for
// the CR put in before each LF and for the unused end), the CRs to lay
// into those places, and how many bytes the eight become.
struct SpreadTable {
  unsigned char index[256][16];
  unsigned char crs[256][16];
  unsigned char made[256];
};

constexpr SpreadTable make_spread_table() {
  SpreadTable table{};
  for (unsigned lfs = 0; lfs < 256; ++lfs) {
    unsigned made = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((lfs >> i & 1) != 0) {
        table.index[lfs][made] = 0x80;
        table.crs[lfs][made++] = CR;
      }
      table.index[lfs][made++] = static_cast<unsigned char>(i);
    }
    table.made[lfs] = static_cast<unsigned char>(made);
    while (made < 16) table.index[lfs][made++] = 0x80;
  }
  return table;
}

alignas(64) constexpr SpreadTable SPREAD = make_spread_table();

#endif

#if defined(__x86_64__)

// One group of sixteen; gives the bytes made. A group of whole CR LF pairs
// goes out as it is, any other group with a CR one byte at a time. For a
// group without a CR, a byte shuffle looked up by the LF mask of each half
// spreads that half out to make room for its CRs, which are then laid in.
// Eight input bytes have room for sixteen output bytes, so each half's
// 16-byte store stays in out. Inlined into each kernel, so that it takes
// that kernel's instruction encoding.
__attribute__((target("ssse3"), always_inline)) inline std::size_t plus_group_ssse3(const char* from, char* to) {
  const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
  const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, _mm_set1_epi8(CR))));
  const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(group, _mm_set1_epi8(LF))));
  if (crs != 0) {
    if (!only_crlf_pairs(crs, lfs)) return plus_bytes(from, 16, to);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), group);
    return 16;
  }
  const unsigned low = lfs & 0xff;
  const unsigned high = lfs >> 8;
  const __m128i first_order = _mm_load_si128(reinterpret_cast<const __m128i*>(SPREAD.index[low]));
  const __m128i second_order =
      _mm_add_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(SPREAD.index[high])), _mm_set1_epi8(8));
  const __m128i first = _mm_or_si128(_mm_shuffle_epi8(group, first_order),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(SPREAD.crs[low])));
  const __m128i second = _mm_or_si128(_mm_shuffle_epi8(group, second_order),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(SPREAD.crs[high])));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), first);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + SPREAD.made[low]), second);
  return SPREAD.made[low] + SPREAD.made[high];
}

// Sixteen bytes at a time, each group as plus_group_ssse3 takes it.
__attribute__((target("ssse3"))) std::size_t plus_ssse3(const char* in, std::size_t size, char* out) {
  char* to = out;
  const char* from = in;
  const char* const end = in + size;
  for (; end - from >= 16; from += 16) to += plus_group_ssse3(from, to);
  to += plus_bytes(from, static_cast<std::size_t>(end - from), to);
  return static_cast<std::size_t>(to - out);
}

// Thirty-two bytes at a time, for text whose lines are mostly longer than
// sixteen bytes. A group with no CR and at most two LFs takes no branch on
// where they stand: the group is stored as it is, then for the first LF
// and again for the second a CR is stored where that LF has come to stand
// and the input from that LF on is stored again right after the CR.
// Positions 32 and 33 stand for "no such LF": their stores land past the
// group's output, where the next group's stores overwrite them, and read
// up to 65 bytes from the group's start, which the loop keeps in the
// input; out's two bytes per input byte leave room for them. Groups of
// whole CR LF pairs go out as they are; any other group, and the last 64
// bytes or fewer, go sixteen at a time as plus_group_ssse3 takes them.
__attribute__((target("avx2,ssse3,bmi,popcnt"))) std::size_t plus_avx2(const char* in, std::size_t size, char* out) {
  const __m256i cr = _mm256_set1_epi8(CR);
  const __m256i lf = _mm256_set1_epi8(LF);
  char* to = out;
  const char* from = in;
  const char* const end = in + size;
  // The group's own 32 bytes and 33 more for the shifted loads.
  while (end - from >= 65) {
    const __m256i group = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    const unsigned crs = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(group, cr)));
    const unsigned lfs = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(group, lf)));
    if (crs != 0 && (crs << 1) == lfs && (crs >> 31) == 0) {
      // Whole CR LF pairs only, only_crlf_pairs over 32 bytes: the group
      // goes out as it is.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), group);
      to += 32;
      from += 32;
      continue;
    }
    // lfs less its two lowest set bits is not 0 when there is a third LF.
    if (crs != 0 || (lfs & (lfs - 1) & ((lfs & (lfs - 1)) - 1)) != 0) {
      // A CR outside whole pairs, or a third LF: one half at a time.
      to += plus_group_ssse3(from, to);
      to += plus_group_ssse3(from + 16, to);
      from += 32;
      continue;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), group);
    const std::uint64_t wide = lfs | (std::uint64_t{3} << 32);
    const unsigned first = static_cast<unsigned>(_tzcnt_u64(wide));
    const unsigned second = static_cast<unsigned>(_tzcnt_u64(wide & (wide - 1)));
    to[first] = CR;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + first + 1),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + first)));
    to[second + 1] = CR;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + second + 2),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + second)));
    to += 32 + static_cast<unsigned>(_mm_popcnt_u32(lfs));
    from += 32;
  }
  for (; end - from >= 16; from += 16) to += plus_group_ssse3(from, to);
  to += plus_bytes(from, static_cast<std::size_t>(end - from), to);
  return static_cast<std::size_t>(to - out);
}

#endif

#if defined(LINE_ENDINGS_NEON)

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

#endif

}  // namespace

CrplusKernelList crplus_kernels() {
  CrplusKernelList kernels;
#if defined(__x86_64__)
  if (has_avx2()) kernels.add("avx2", plus_avx2);
  if (has_ssse3()) kernels.add("ssse3", plus_ssse3);
  kernels.add("sse2", plus_sse2);
#elif defined(LINE_ENDINGS_NEON)
  kernels.add("neon", plus_neon);
#endif
  kernels.add("portable", plus_bytes);
  return kernels;
}

std::size_t crplus_block(const char* in, std::size_t size, char* out) {
  return fastest_kernel<CrplusConvert, crplus_kernels>()(in, size, out);
}

}  // namespace line_endings

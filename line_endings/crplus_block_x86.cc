// crplus's kernels for x86_64: SSE2, which every x86_64 processor has,
// SSSE3 and AVX2, each listed where the processor has it. Built only for
// x86_64.
#if defined(__x86_64__)

#include "line_endings/kernels.h"

#include <cstdint>
#include <immintrin.h>

#include "line_endings/group_splice.h"
#include "line_endings/kernel_parts.h"

namespace line_endings {
namespace {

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

}  // namespace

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

}  // namespace line_endings

#endif

#pragma once

// What the sixteen-byte x86_64 kernels of crstrip and crplus share
// (crstrip_block_x86.cc, crplus_block_x86.cc): the group that holds at
// most one byte to take out or put in is spliced at that byte's position,
// the bytes before it as they were read and the bytes from it on shifted
// by one.

#if defined(__x86_64__)

#include <immintrin.h>

namespace line_endings {

// Byte i of the 16 bytes loaded from KEEP_BELOW + 16 - p is all ones
// exactly when i < p, for every p from 0 to 16. Each kernel file has a
// copy of its own (not an inline variable): one shared copy costs
// plus_sse2 an address load in every group it splices.
alignas(16) constexpr unsigned char KEEP_BELOW[32] = {
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Bytes 0 to p - 1 of before, then bytes p to 15 of after; p is 0 to 16.
inline __m128i splice_at(unsigned p, __m128i before, __m128i after) {
  const __m128i below = _mm_loadu_si128(reinterpret_cast<const __m128i*>(KEEP_BELOW + 16 - p));
  return _mm_or_si128(_mm_and_si128(below, before), _mm_andnot_si128(below, after));
}

}  // namespace line_endings

#endif

// The cell writers for x86_64 processors with AVX2: each pair of cells
// in one 32-byte store. Built only for x86_64; chosen where the processor
// says at start-up that it has AVX2.
#if defined(__x86_64__)

#include <immintrin.h>

#include "big_banner/cell_rows.h"

namespace glyphwall {

namespace {

// A line's pairs of cells, each written in one 32-byte store. Built for
// AVX2 and inlined only into code built for it (Avx2Writer::rows).
struct Avx2PairLines {
  template <bool SELF_MARKING, int GROUPS, bool LEAD>
  [[gnu::target("avx2")]] static inline std::size_t line(const LineShape shape, const Cell* const* cell, int r,
                                                         int length, const char* marks, char* out) {
    static_assert(CELL_GROUP == 2, "a pair of cells per store");
    char* const at = put_lead<GROUPS, LEAD>(shape, out);
    const int columns = shape.columns;
    const int groups = GROUPS != 0 ? GROUPS : shape.groups;
    const __m256i wide_blanks = _mm256_set1_epi8(' ');
    // Indexed rather than walked, so that a known number of cells can stay
    // in registers once the loop is unrolled.
    each_index<GROUPS>(groups, [&](int g) __attribute__((target("avx2"))) {
      __m128i first;
      std::memcpy(&first, &cell[CELL_GROUP * g]->row[r], sizeof first);
      __m256i second;
      std::memcpy(&second, &cell[CELL_GROUP * g + 1]->second[r], sizeof second);
      char* const pair_at = at + CELL_GROUP * g * columns;
      if constexpr (SELF_MARKING) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pair_at),
                            _mm256_xor_si256(_mm256_zextsi128_si256(first), second));
      } else {
        const __m256i pair = _mm256_or_si256(_mm256_zextsi128_si256(first), second);
        const __m256i marked = _mm256_blendv_epi8(
            wide_blanks, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(marks + CELL_GROUP * g * columns)),
            pair);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(pair_at), marked);
      }
    });
    out[length] = '\n';
    return static_cast<std::size_t>(length) + 1;
  }
};

// Built for AVX2, everything inlined into it, so that a pair of cells
// takes one store.
struct Avx2Writer {
  template <bool SELF_MARKING, bool TALL, int GROUPS, bool LEAD>
  [[gnu::target("avx2"), gnu::flatten]] static int rows(const BannerStyle& style, char* text, int n, int lead,
                                                        int mark_start, OutputBlock& out) {
    return put_rows<Avx2PairLines, SELF_MARKING, TALL, GROUPS, LEAD>(style, text, n, lead, mark_start, out);
  }
};

}  // namespace

const RowsWriter* avx2_cell_writers(bool self_marking, bool tall, bool lead) {
  return writers_of<Avx2Writer, MADE_FOR_EVERY_NUMBER>(self_marking, tall, lead);
}

}  // namespace glyphwall

#endif  // __x86_64__

// The cell writers for aarch64: each pair of cells in one 32-byte store
// of a pair of Advanced SIMD registers. Built only for aarch64, where
// Advanced SIMD is part of every processor, so chosen without asking.
#if defined(__aarch64__)

#include <arm_neon.h>

#include "big_banner/cell_rows.h"

namespace glyphwall {

namespace {

inline uint8x16_t load_16(const void* p) { return vld1q_u8(static_cast<const std::uint8_t*>(p)); }

// A line's pairs of cells, each written as two registers stored together,
// as the AVX2 writer stores one 32-byte register: the first cell's row
// and the second cell's row placed behind its columns, XORed (cells that
// mark themselves) or masking the marks (cells that mask a mark string).
struct NeonPairLines {
  template <bool SELF_MARKING, int GROUPS, bool LEAD>
  [[gnu::always_inline]] static inline std::size_t line(const LineShape shape, const Cell* const* cell, int r,
                                                        int length, const char* marks, char* out) {
    static_assert(CELL_GROUP == 2, "a pair of cells per store");
    char* const at = put_lead<GROUPS, LEAD>(shape, out);
    const int columns = shape.columns;
    const int groups = GROUPS != 0 ? GROUPS : shape.groups;
    const uint8x16_t blanks = vdupq_n_u8(' ');
    // Indexed rather than walked, so that a known number of cells can stay
    // in registers once the loop is unrolled.
    each_index<GROUPS>(groups, [&](int g) {
      const uint8x16_t first = load_16(&cell[CELL_GROUP * g]->row[r]);
      const auto* second = reinterpret_cast<const std::uint8_t*>(&cell[CELL_GROUP * g + 1]->second[r]);
      const uint8x16_t second_low = load_16(second);
      const uint8x16_t second_high = load_16(second + CELL_BLOCK);
      auto* const pair_at = reinterpret_cast<std::uint8_t*>(at + CELL_GROUP * g * columns);
      uint8x16x2_t pair;
      if constexpr (SELF_MARKING) {
        pair.val[0] = veorq_u8(first, second_low);
        pair.val[1] = second_high;
      } else {
        // Dot cells are all ones or all zeros in each byte: a bitwise
        // select picks the mark or a blank.
        const char* const mark = marks + CELL_GROUP * g * columns;
        pair.val[0] = vbslq_u8(vorrq_u8(first, second_low), load_16(mark), blanks);
        pair.val[1] = vbslq_u8(second_high, load_16(mark + CELL_BLOCK), blanks);
      }
      vst1q_u8_x2(pair_at, pair);
    });
    out[length] = '\n';
    return static_cast<std::size_t>(length) + 1;
  }
};

// Everything inlined into it, as into the other writers.
struct NeonWriter {
  template <bool SELF_MARKING, bool TALL, int GROUPS, bool LEAD>
  [[gnu::flatten]] static int rows(const BannerStyle& style, char* text, int n, int lead, int mark_start,
                                   OutputBlock& out) {
    return put_rows<NeonPairLines, SELF_MARKING, TALL, GROUPS, LEAD>(style, text, n, lead, mark_start, out);
  }
};

}  // namespace

const RowsWriter* neon_cell_writers(bool self_marking, bool tall, bool lead) {
  return writers_of<NeonWriter, MADE_FOR_EVERY_NUMBER>(self_marking, tall, lead);
}

}  // namespace glyphwall

#endif  // __aarch64__

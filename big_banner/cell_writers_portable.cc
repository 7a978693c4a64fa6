// The portable cell writers: the same source builds them for every
// processor (into SSE2 on x86_64, Advanced SIMD on aarch64, general
// registers where there is no vector unit), and they are the writers
// chosen wherever nothing faster runs.

#include "big_banner/cell_rows.h"

namespace glyphwall {

namespace {

// Each line's cells stored one at a time, 16 bytes a store: the portable
// stores, built for every processor.
struct SixteenByteLines {
  // Writes the line of cell row r at out, length bytes up to its last ink,
  // the marks taken from mark_position on, one per column written, and ends
  // it in a line feed; gives the bytes written. Writes up to LINE_SCRATCH
  // bytes behind the line. Every line of a banner runs the same loop, with
  // or without ink, so that the processor foresees where it ends; GROUPS,
  // when not 0, is the number of groups of cells, known ahead.
  template <bool SELF_MARKING, int GROUPS, bool LEAD>
  [[gnu::always_inline]] static inline std::size_t line(const LineShape shape, const Cell* const* cell, int r,
                                                        int length, int mark_position, char* out) {
    const Bytes blanks = every_byte(' ');
    char* const at = put_lead<GROUPS, LEAD>(shape, out);
    const int columns = shape.columns;
    const int groups = GROUPS != 0 ? GROUPS : shape.groups;
    // Self-marking has no string of marks.
    const char* const marks = SELF_MARKING ? nullptr : shape.marks + mark_position;
    // Indexed rather than walked, so that a known number of cells can stay
    // in registers once the loop is unrolled.
    each_index<GROUPS>(groups * CELL_GROUP, [&](int i) {
      if constexpr (SELF_MARKING)
        store_bytes(at + i * columns, cell[i]->row[r]);
      else
        store_bytes(at + i * columns, (cell[i]->row[r] & load_bytes(marks + i * columns)) ^ blanks);
    });
    // A line without ink is empty, without the lead's blanks.
    out[length] = '\n';
    return static_cast<std::size_t>(length) + 1;
  }
};

// Everything inlined into it, as into the other writers.
struct SixteenByteWriter {
  template <bool SELF_MARKING, bool TALL, int GROUPS, bool LEAD>
  [[gnu::flatten]] static int rows(const BannerStyle& style, char* text, int n, int lead, int mark_start,
                                   OutputBlock& out) {
    return put_rows<SixteenByteLines, SELF_MARKING, TALL, GROUPS, LEAD>(style, text, n, lead, mark_start, out);
  }
};

}  // namespace

// Where the build holds 32-byte writers too (x86_64, aarch64), they draw
// the banners of every aarch64 processor and of every x86_64 one with
// AVX2, and the portable writers are made only for any number of groups:
// unrolled for each number as well, they would take about as much code
// again as the 32-byte ones (bench/README.md has the figures). Elsewhere
// they draw every banner, and are made as the fastest writers are.
const RowsWriter* portable_cell_writers(bool self_marking, [[maybe_unused]] bool tall, [[maybe_unused]] bool lead) {
#if defined(__x86_64__) || defined(__aarch64__)
  return any_groups_writers_of<SixteenByteWriter>(self_marking);
#else
  return writers_of<SixteenByteWriter>(self_marking, tall, lead);
#endif
}

}  // namespace glyphwall

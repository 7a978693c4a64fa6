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
  // the marks taken from marks on (null when self-marking), one per column
  // written, and ends it in a line feed; gives the bytes written. Writes up to LINE_SCRATCH
  // bytes behind the line. Every line of a banner runs the same loop, with
  // or without ink, so that the processor foresees where it ends; GROUPS,
  // when not 0, is the number of groups of cells, known ahead.
  template <bool SELF_MARKING, int GROUPS, bool LEAD>
  [[gnu::always_inline]] static inline std::size_t line(const LineShape shape, const Cell* const* cell, int r,
                                                        int length, const char* marks, char* out) {
    const Bytes blanks = every_byte(' ');
    char* const at = put_lead<GROUPS, LEAD>(shape, out);
    const int columns = shape.columns;
    const int groups = GROUPS != 0 ? GROUPS : shape.groups;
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

#if defined(__x86_64__)
// Beside the AVX2 writers, the portable ones draw the banners of x86_64
// processors without AVX2. Made as the fastest writers are, for every kind
// and number of groups, they would take about as much code again as the
// AVX2 ones, so they are made only where bench/glyphwall.sh, with the
// portable writers forced, shows that they pay (bench/README.md has the
// figures): banners without a lead that are neither tall nor marked, for
// every number of groups; tall ones for two and three groups, which hold
// every tall fat banner of three characters or more on the built-in page;
// those with a lead for two to four, which hold every such banner of
// three characters or more on the built-in page in open cells; and marked
// ones, neither tall nor with a lead, for three and four, which hold those
// of five to eight characters in open cells (two as well would take the
// program past its size). The rest are drawn by the writers for any number.
constexpr GroupsMade MADE_BESIDE_AVX2 = [] {
  GroupsMade made = {};
  made.by_kind[true][false][false] = EVERY_NUMBER_OF_GROUPS;
  made.by_kind[true][true][false] = groups_from(2, 3);
  made.by_kind[true][false][true] = groups_from(2, 4);
  made.by_kind[false][false][false] = groups_from(3, 4);
  return made;
}();
#endif

}  // namespace

// Every aarch64 processor draws with the Advanced SIMD writers, so beside
// them the portable ones, which only the tests then run, are made for any
// number of groups alone. Where nothing faster is built they draw every
// banner, and are made as the fastest writers are.
const RowsWriter* portable_cell_writers(bool self_marking, bool tall, bool lead) {
#if defined(__x86_64__)
  return writers_of<SixteenByteWriter, MADE_BESIDE_AVX2>(self_marking, tall, lead);
#elif defined(__aarch64__)
  return writers_of<SixteenByteWriter, MADE_FOR_ANY_NUMBER_ONLY>(self_marking, tall, lead);
#else
  return writers_of<SixteenByteWriter, MADE_FOR_EVERY_NUMBER>(self_marking, tall, lead);
#endif
}

}  // namespace glyphwall

#pragma once

#include <cstddef>

#include "big_banner/output_block.h"
#include "big_banner/settings.h"

namespace glyphwall {

// How the cells of a line are stored: a pair of cells in one 32-byte
// store (where the processor has AVX2), or one cell per 16-byte store
// (every processor). Both write the same bytes.
enum class CellStores { SIXTEEN_BYTES, THIRTY_TWO_BYTES };

// The widest stores this processor runs.
CellStores widest_cell_stores();

struct CellTable;  // the cells of every code in one cell shape
struct Banner;     // one banner's text and what its settings and marks make of it
// Writes one banner's lines to out, made for one kind of line.
using RowsWriter = void (*)(const Banner&, const BannerSettings&, MarkState&, OutputBlock&);

// What the banners of one run share besides the settings and the marks:
// what the settings make of a banner's shape, worked out again only when
// they change, and the active mark string written out for whole lines,
// made again only when the string changes. Only print_banner reads or
// writes its fields; a fresh one is right for any banner.
struct BannerLayout {
  explicit BannerLayout(CellStores chosen = widest_cell_stores()) : stores(chosen) {}
  BannerLayout(const BannerLayout&) = delete;
  BannerLayout& operator=(const BannerLayout&) = delete;

  CellStores stores;

  // The settings the fields below were worked out from.
  bool prepared = false;
  BannerSettings prepared_for = {};
  int cell = 0;         // cell_width
  long long room = 0;   // width - indent
  int most = 0;         // characters that fit, when one does
  // Whether a banner is only drawn: characters fit, no blank lines ahead,
  // expanded, marked as the marks say.
  bool plain = false;
  CellTable* self_cells = nullptr;  // the cells drawn when each character marks itself
  CellTable* dot_cells = nullptr;   // the cells masking a mark string
  // The line writers without a lead and with one, each by groups of
  // cells, 0 for any number.
  const RowsWriter* self_writers[2] = {};
  const RowsWriter* mark_writers[2] = {};

  // The mark buffer the run below was written out from, whole, its
  // string's length, and the run: the string over and over, each mark as
  // the cell stores take it, as far as the widest line's stores reach
  // (checked where they are made).
  char marks_written_out[MAX_MARKS + 1] = {};
  int mark_count = 0;
  char mark_run[MAX_MARKS + 2 * (MAX_WIDTH + 32)] = {};
};

// Columns one text character takes: 9 open, 8 jammed, 16 and 15 when fat;
// 1 in echo mode.
int cell_width(const BannerSettings& settings);

// Prints text to out as one banner under settings, marked as marks says,
// with what layout keeps from the banners before. Underscores in text
// become blanks; marks.mark_start advances one place per output line, and
// under mark_with_text working_marks is rebuilt from the text and made
// active. Gives false, having printed only the no-room message, when the
// page cannot hold a single character.
bool print_banner(char* text, const BannerSettings& settings, MarkState& marks, BannerLayout& layout,
                  OutputBlock& out);
// The same for a text whose length, as strlen gives it, is known.
bool print_banner(char* text, std::size_t length, const BannerSettings& settings, MarkState& marks,
                  BannerLayout& layout, OutputBlock& out);

}  // namespace glyphwall

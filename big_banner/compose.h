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

// What the banners of one run share besides the settings and the marks:
// the active mark string written out for whole lines, made again only
// when the string changes. Only print_banner reads or writes its fields;
// a fresh one is right for any banner.
struct BannerLayout {
  explicit BannerLayout(CellStores chosen = widest_cell_stores()) : stores(chosen) {}
  BannerLayout(const BannerLayout&) = delete;
  BannerLayout& operator=(const BannerLayout&) = delete;

  CellStores stores;
  // The string the run below was written out from, and the run: the string
  // over and over, each mark XOR a blank, as far as the widest line's
  // stores reach (checked where they are made).
  char marks_written_out[MAX_MARKS + 1] = {};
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

}  // namespace glyphwall

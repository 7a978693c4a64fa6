#pragma once

// print_banner and what the banners of one run share: the layout worked
// out from the settings, and the steady banners that standard input's
// lines are drawn as until a flag line changes the settings.

#include <algorithm>
#include <cstddef>

#include "big_banner/cell_writers.h"
#include "big_banner/input_lines.h"
#include "big_banner/output_block.h"
#include "big_banner/settings.h"

namespace glyphwall {

// What the banners of one run share besides the settings and the marks:
// what the settings make of a banner's shape, worked out again only when
// they change, and the active mark string written out for whole lines,
// made again only when the string changes. Only print_banner reads or
// writes its fields; a fresh one is right for any banner.
struct BannerLayout {
  explicit BannerLayout(CellStores chosen = usable_cell_stores().fastest().use) : stores(chosen) {}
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

// What banners that follow one another under the same settings and marks
// share, worked out once for all of them: standard input's lines, one
// banner each, come by the million, and print_banner's checks would
// otherwise be made again for every one.
struct SteadyBanners {
  BannerStyle style;
  const RowsWriter* writers[2];  // without a lead and with one, by groups of cells
  int most;  // characters that fit
  int cell;  // cell_width
  int room;  // width - indent
  int indent;
  int justify_shift;
  // A short line's banner by its length alone, worked out ahead for every
  // length a line drawn in place can have: most lines are short, and a
  // look-up takes the place of the sums below.
  struct ShortBanner {
    RowsWriter writer;
    int characters;
    int lead;
  } short_banners[InputLines::SHORT_LINE];
};

// Fills steady for banners under settings and marks, as long as neither
// changes, and gives true; gives false, leaving steady as it was, for
// settings under which a banner is more than drawn (no room, blank lines
// ahead, echo mode, marked with its own text): print_banner then takes
// each of them.
bool hold_steady(const BannerSettings& settings, MarkState& marks, BannerLayout& layout, SteadyBanners& steady);

// One banner worked out under the settings and marks of a SteadyBanners,
// ready to be drawn.
struct SteadyBanner {
  RowsWriter writer;
  char* text;
  int characters;  // how many of the text's characters are drawn
  int lead;
};

// Works out text, of length as strlen gives it, as one banner, as
// print_banner would under the settings and marks steady was filled for.
inline SteadyBanner plan_steady_banner(const SteadyBanners& steady, char* text, std::size_t length) {
  // A text wider than the page is cut to the characters that fit; the
  // indent and the justified share of the columns they leave free lead.
  const int n = static_cast<int>(std::min(length, static_cast<std::size_t>(steady.most)));
  const int lead = steady.indent + ((steady.room - n * steady.cell) >> steady.justify_shift);
  // Self-marking or not, tall or not, by the number of groups of cells:
  // each its own straight line of code.
  const int groups = (n + CELL_GROUP - 1) / CELL_GROUP;
  const int unrolled = groups <= UNROLLED_GROUPS ? groups : 0;
  return {steady.writers[lead != 0][unrolled], text, n, lead};
}

// The same for a text in place of fewer than InputLines::SHORT_LINE
// characters, by its length alone.
inline SteadyBanner plan_short_banner(const SteadyBanners& steady, char* text, std::size_t length) {
  const SteadyBanners::ShortBanner& planned = steady.short_banners[length];
  return {planned.writer, text, planned.characters, planned.lead};
}

// Prints a banner worked out under steady, the marks going on from
// mark_start; gives where the next banner's marks start.
inline int draw_steady_banner(const SteadyBanners& steady, const SteadyBanner& banner, int mark_start,
                              OutputBlock& out) {
  const int next = banner.writer(steady.style, banner.text, banner.characters, banner.lead, mark_start, out);
  out.end_piece();
  return next;
}

// Takes in's lines, drawing each that is a text as one banner under
// steady, the marks going on from marks.mark_start, until a line is a
// flag argument. Gives that line, ended by a NUL, in one of buffers (its
// length is in.length()), or null once the lines run out or output is
// lost; marks.mark_start is left where the next banner's marks start.
char* draw_lines_up_to_a_flag(InputLines& in, LineBuffers& buffers, const SteadyBanners& steady, MarkState& marks,
                              OutputBlock& out);

}  // namespace glyphwall

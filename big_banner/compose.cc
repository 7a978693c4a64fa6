#include "big_banner/compose.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "big_banner/font.h"
#include "big_banner/output_block.h"

namespace glyphwall {

namespace {

// The reverse line feed of line printers: moves the next line up one.
constexpr char REVERSE_LINE_FEED[] = "\x1b" "7";

// A character's cell is at most 16 columns wide and is written as one
// 16-byte block; the line has room for the block that starts last.
constexpr int CELL_BLOCK = 16;

bool is_mark_character(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

unsigned char upper_if(bool uppercase, unsigned char c) {
  return uppercase && c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Byte i of word[b], as stored in memory, is FF when bit i of b is set,
// else 00.
struct Spread {
  std::uint64_t word[256];
  constexpr Spread() : word() {
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i)
        if ((b >> i & 1) != 0)
          word[b] |= std::uint64_t{0xFF} << (std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i));
  }
};
constexpr Spread SPREAD;
constexpr std::uint64_t BLANKS = 0x2020202020202020u;
constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101u;

// For each cell row and code, the columns written for one character as a
// 16-byte block: byte k is FF when the k-th column written has ink (a
// doubled column takes two bytes). Built from the glyphs once for each of
// the four cell shapes.
struct CellDots {
  bool built = false;
  int columns = 0;  // columns written per character
  std::uint64_t block[9][128][2] = {};
  // Columns up to and including the last one shown: [negative][row][code].
  std::uint8_t reach[2][9][128] = {};
};

CellDots cell_dots[2][2];  // [jammed][fat]

const CellDots& dots_for(const BannerSettings& settings) {
  CellDots& dots = cell_dots[settings.jammed != 0][settings.fat_mask != 0];
  if (dots.built) return dots;
  for (int code = 0; code < 128; ++code) {
    for (int r = 0; r <= 8; ++r) {
      int k = 0;
      unsigned mask = 0;
      for (int c = settings.jammed; c <= 8; ++c) {
        for (int copy = (c & settings.fat_mask) != 0 ? 2 : 1; copy > 0; --copy, ++k)
          if (glyph_pixel(static_cast<unsigned char>(code), r, c)) mask |= 1u << k;
      }
      dots.block[r][code][0] = SPREAD.word[mask & 0xFF];
      dots.block[r][code][1] = SPREAD.word[mask >> 8];
      dots.reach[0][r][code] = static_cast<std::uint8_t>(std::bit_width(mask));
      dots.reach[1][r][code] = static_cast<std::uint8_t>(std::bit_width(~mask & ((1u << k) - 1)));
      dots.columns = k;
    }
  }
  dots.built = true;
  return dots;
}

// Self-marked cells ready to copy: for each cell row and code, the 16 bytes
// one character writes, its own mark where a dot is shown and blanks
// elsewhere. Built once for each cell shape, polarity and case setting.
struct SelfCells {
  bool built = false;
  std::uint64_t block[9][256][2] = {};
};

SelfCells self_cells[2][2][2][2];  // [jammed][fat][negative][as is]

const SelfCells& self_cells_for(const BannerSettings& settings, const CellDots& dots) {
  SelfCells& cells = self_cells[settings.jammed != 0][settings.fat_mask != 0][settings.polarity == 0]
                               [settings.uppercase == 0];
  if (cells.built) return cells;
  const unsigned every_column = (1u << dots.columns) - 1;
  const std::uint64_t flip_low = settings.polarity != 0 ? 0 : SPREAD.word[every_column & 0xFF];
  const std::uint64_t flip_high = settings.polarity != 0 ? 0 : SPREAD.word[every_column >> 8];
  for (int r = 0; r <= 8; ++r) {
    for (int code = 0; code < 256; ++code) {
      const std::uint64_t own = EVERY_BYTE * upper_if(settings.uppercase != 0, static_cast<unsigned char>(code));
      const std::uint64_t low = dots.block[r][code & 0x7F][0] ^ flip_low;
      const std::uint64_t high = dots.block[r][code & 0x7F][1] ^ flip_high;
      cells.block[r][code][0] = (low & own) | (~low & BLANKS);
      cells.block[r][code][1] = (high & own) | (~high & BLANKS);
    }
  }
  cells.built = true;
  return cells;
}

// The active mark string written out cyclically, so that the marks of any
// line are one run starting at its mark_start.
struct MarkRun {
  char source[MAX_MARKS + 1] = {};
  char text[MAX_MARKS + MAX_WIDTH + 2 * CELL_BLOCK] = {};
};
MarkRun mark_run;

const char* mark_run_for(const char* marks, int count) {
  if (std::strcmp(mark_run.source, marks) != 0) {
    std::memcpy(mark_run.source, marks, static_cast<std::size_t>(count) + 1);
    for (std::size_t j = 0; j < sizeof mark_run.text; ++j)
      mark_run.text[j] = marks[j % static_cast<std::size_t>(count)];
  }
  return mark_run.text;
}

// Everything the rows of one banner share.
struct Row {
  const unsigned char* text;
  int n;  // characters drawn
  int lead;
  bool positive;
  int mark_count;     // length of the active string, 0 for self-marking
  const char* marks;  // the active string written out cyclically
  const CellDots* dots;
  const SelfCells* self;  // for self-marking only
  // Negative mode marks the columns without ink: every column's bytes.
  std::uint64_t flip_low;
  std::uint64_t flip_high;
};

std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

void store_word(char* p, std::uint64_t word) { std::memcpy(p, &word, sizeof word); }

// The characters drawn up to the last one that shows anything in cell
// row r, and the line's length up to its last ink (0: no ink at all).
struct Reach {
  int characters;
  int length;
};

template <bool SELF_MARKING>
Reach reach_of(const Row& row, int r) {
  // The cell's top and bottom rows never have ink.
  if (row.positive && (r & 7) == 0) return {0, 0};
  // A mark string has no blanks; a blank marks itself with blanks.
  const std::uint8_t* const reach = row.dots->reach[row.positive ? 0 : 1][r];
  const int columns = row.dots->columns;
  for (int i = row.n - 1; i >= 0; --i) {
    const unsigned char code = row.text[i];
    if (SELF_MARKING && code == ' ') continue;
    const int shown = reach[code & 0x7F];
    if (shown != 0) return {i + 1, row.lead + i * columns + shown};
  }
  return {0, 0};
}

// Writes output line r at out: the lead's blanks, then cell row r of the
// characters up to the last ink, the marks taken from mark_position on,
// one per column written; the line is cut at its last ink and ends in a
// line feed. Gives the bytes written. The text's underscores have already
// become blanks. Writes up to CELL_BLOCK bytes of scratch behind the line.
template <bool SELF_MARKING>
std::size_t render_line(const Row& row, int r, int mark_position, char* out) {
  const Reach reach = reach_of<SELF_MARKING>(row, r);
  if (reach.length == 0) {
    // A line without ink is empty, without the lead's blanks.
    out[0] = '\n';
    return 1;
  }
  for (int k = 0; k < row.lead; k += 8) store_word(out + k, BLANKS);
  const unsigned char* const text = row.text;
  const int columns = row.dots->columns;
  char* cell = out + row.lead;
  if constexpr (SELF_MARKING) {
    const std::uint64_t(*const cells)[2] = row.self->block[r];
    for (int i = 0; i < reach.characters; ++i, cell += columns) std::memcpy(cell, cells[text[i]], CELL_BLOCK);
  } else {
    const std::uint64_t(*const block)[2] = row.dots->block[r];
    const std::uint64_t flip_low = row.flip_low;
    const std::uint64_t flip_high = row.flip_high;
    const char* marks = row.marks + mark_position;
    for (int i = 0; i < reach.characters; ++i, cell += columns, marks += columns) {
      const unsigned char code = text[i];
      const std::uint64_t low = block[code & 0x7F][0] ^ flip_low;
      const std::uint64_t high = block[code & 0x7F][1] ^ flip_high;
      store_word(cell, (low & load_word(marks)) | (~low & BLANKS));
      store_word(cell + 8, (high & load_word(marks + 8)) | (~high & BLANKS));
    }
  }
  out[reach.length] = '\n';
  return static_cast<std::size_t>(reach.length) + 1;
}

// Each output line starts one place further on in the active string.
void advance_marks(MarkState& marks, int mark_count) {
  marks.mark_start = mark_count == 0 ? 0 : (marks.mark_start + 1) % mark_count;
}

// The longest output line with its line feed, and the scratch its last
// cell block may write behind it.
constexpr std::size_t LINE_ROOM = MAX_WIDTH + 1 + CELL_BLOCK;
static_assert(2 * LINE_ROOM <= OutputBlock::ROOM, "a line and its copy fit the block's room");

// Prints cell row r, twice in a row when copies is 2.
template <bool SELF_MARKING>
void put_row(const Row& row, int r, int copies, MarkState& marks, OutputBlock& out) {
  char* line = out.room();
  const std::size_t size = render_line<SELF_MARKING>(row, r, marks.mark_start, line);
  advance_marks(marks, row.mark_count);
  if (copies == 2) {
    // A second copy differs from the first only under a cycle of marks.
    if (row.mark_count > 1)
      render_line<SELF_MARKING>(row, r, marks.mark_start, line + size);
    else
      std::memcpy(line + size, line, size);
    advance_marks(marks, row.mark_count);
  }
  out.take(static_cast<std::size_t>(copies) * size);
}

void rebuild_marks_from_text(char* text, bool uppercase, MarkState& marks) {
  int stored = 0;
  for (char* p = text; *p != '\0' && stored < MAX_MARKS; ++p) {
    if (*p == '_') *p = ' ';
    const auto c = static_cast<unsigned char>(*p);
    if (is_mark_character(c)) marks.working_marks[stored++] = static_cast<char>(upper_if(uppercase, c));
  }
  marks.working_marks[stored] = '\0';
  marks.active_marks = marks.working_marks;
  marks.mark_start = 0;
}

}  // namespace

int cell_width(const BannerSettings& settings) {
  return settings.expand != 0 ? 9 - settings.jammed + settings.fat_mask : 1;
}

bool print_banner(char* text, const BannerSettings& settings, MarkState& marks, OutputBlock& out) {
  const int cell = cell_width(settings);
  const long long room = static_cast<long long>(settings.width) - settings.indent;
  if (room < cell) {
    out.put_format("-i%d and -w%d allow inadequate space\n", settings.indent, settings.width);
    out.end_piece();
    return false;
  }
  if (settings.blank_lines > 0) out.put_repeated("\n", 1, settings.blank_lines);
  if (settings.blank_lines < 0)
    out.put_repeated(REVERSE_LINE_FEED, 2, -static_cast<long long>(settings.blank_lines));

  std::size_t length = std::strlen(text);
  if (length * static_cast<std::size_t>(cell) > static_cast<std::size_t>(room))
    length = static_cast<std::size_t>(room / cell);
  const int n = static_cast<int>(length);
  const int slack = static_cast<int>(room) - n * cell;
  const int lead = settings.indent + (slack >> settings.justify_shift);

  if (settings.expand == 0) {
    char* line = out.room();
    int last_ink = 0;
    for (int i = 0; i < n; ++i)
      if (text[i] != ' ') last_ink = lead + i + 1;
    if (last_ink != 0) {
      std::memset(line, ' ', static_cast<std::size_t>(lead));
      std::memcpy(line + lead, text, static_cast<std::size_t>(last_ink - lead));
    }
    line[last_ink] = '\n';
    out.take(static_cast<std::size_t>(last_ink) + 1);
    out.end_piece();
    return true;
  }

  if (settings.mark_with_text != 0) rebuild_marks_from_text(text, settings.uppercase != 0, marks);
  // Underscores print as blanks and pad banners.
  for (int i = 0; i < n; ++i)
    if (text[i] == '_') text[i] = ' ';
  const int mark_count = static_cast<int>(std::strlen(marks.active_marks));
  const bool positive = settings.polarity != 0;
  const CellDots& dots = dots_for(settings);
  const unsigned every_column = (1u << dots.columns) - 1;
  const Row row{reinterpret_cast<const unsigned char*>(text),
                n,
                lead,
                positive,
                mark_count,
                mark_count != 0 ? mark_run_for(marks.active_marks, mark_count) : nullptr,
                &dots,
                mark_count == 0 ? &self_cells_for(settings, dots) : nullptr,
                positive ? 0 : SPREAD.word[every_column & 0xFF],
                positive ? 0 : SPREAD.word[every_column >> 8]};
  // A string made shorter since its cycle began goes on from the wrapped place.
  if (mark_count != 0) marks.mark_start %= mark_count;
  for (int r = settings.jammed; r <= 8; ++r) {
    const int copies = (r & settings.tall_mask) != 0 ? 2 : 1;
    if (mark_count == 0)
      put_row<true>(row, r, copies, marks, out);
    else
      put_row<false>(row, r, copies, marks, out);
  }
  out.end_piece();
  return true;
}

}  // namespace glyphwall

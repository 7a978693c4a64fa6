#include "big_banner/compose.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "big_banner/font.h"
#include "big_banner/output_block.h"

namespace glyphwall {

namespace {

// The reverse line feed of line printers: moves the next line up one.
constexpr char REVERSE_LINE_FEED[] = "\x1b" "7";

// A character's cell is at most 16 columns wide and is written as one
// 16-byte block; the line has room for the block that starts last.
constexpr int CELL_BLOCK = 16;
// The most characters a page holds (the narrowest expanded cell is 8
// columns), filled up to whole groups.
constexpr int MAX_CELLS = (MAX_WIDTH / 8 + CELL_GROUP - 1) / CELL_GROUP * CELL_GROUP;
// The most lines a banner has: nine cell rows, seven of them doubled when tall.
constexpr int MAX_BANNER_LINES = 9 + 7;

// Sixteen bytes handled at once: a cell's block, or one byte per cell row.
typedef std::uint8_t Bytes __attribute__((vector_size(CELL_BLOCK)));

Bytes load_bytes(const void* p) {
  Bytes bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

void store_bytes(void* p, Bytes bytes) { std::memcpy(p, &bytes, sizeof bytes); }

// Thirty-two bytes: two cells side by side, as the 32-byte stores take
// them.
typedef std::uint8_t WideBytes __attribute__((vector_size(2 * CELL_BLOCK)));

Bytes every_byte(std::uint8_t value) {
  Bytes bytes = {};
  return bytes + value;
}

unsigned char upper_if(bool uppercase, unsigned char c) {
  return uppercase && c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// One code as one cell shape draws it, row by row: the 16 bytes written
// for one character in each cell row, and how far into them the line
// shows anything. A code's rows lie together, so that the letters of a
// text take few cache lines.
struct Cell {
  Bytes row[9];
  // Byte r: the columns of row r up to and including the last one shown,
  // 0 when the row shows nothing; and FF when it shows something.
  Bytes reach;
  Bytes shows;
  // The rows again one cell further on, for the second cell of a pair
  // written in one 32-byte store; zero elsewhere. Aligned as x86_64 aligns
  // a 32-byte vector, since aarch64 and s390x align it less, so that the
  // layout is the same everywhere.
  alignas(2 * CELL_BLOCK) WideBytes second[9];
  // A whole power of two per code: found with a shift.
  Bytes unused[2];
};
static_assert(sizeof(Cell) == 512 && offsetof(Cell, second) == 192 && alignof(Cell) == 32);

// Fills a cell's second rows from its rows, columns wide.
void place_second(Cell& cell, int columns) {
  for (int r = 0; r <= 8; ++r) {
    std::memset(&cell.second[r], 0, sizeof cell.second[r]);
    std::memcpy(reinterpret_cast<char*>(&cell.second[r]) + columns, &cell.row[r], sizeof cell.row[r]);
  }
}

}  // namespace

// A table of cells for every code, built once for each cell shape. The
// tables are drawn from the font alone and never change once built, so
// they are kept for the whole process rather than passed along: no run
// can see what another did, and each shape's table (128 KiB) is built
// once, not once per run or per banner.
struct CellTable {
  bool built = false;
  int columns = 0;  // columns written per character
  Cell code[256] = {};
};

namespace {

// Byte k of a dot cell's row is FF when the k-th column written is marked
// (a doubled column takes two bytes): in positive mode where the glyph has
// ink, in negative mode where it has none; an underscore draws as the
// blank it stands for. By shape().
CellTable dot_cells[8];

// Cell shape and polarity as one number: jammed, fat, negative.
int shape(const BannerSettings& settings) {
  return (settings.jammed != 0 ? 4 : 0) | (settings.fat_mask != 0 ? 2 : 0) | (settings.polarity == NEGATIVE ? 1 : 0);
}

[[gnu::noinline]] CellTable& dots_for(const BannerSettings& settings, int form) {
  CellTable& dots = dot_cells[form];
  if (dots.built) return dots;
  const bool positive = settings.polarity != NEGATIVE;
  for (int code = 0; code < 256; ++code) {
    Cell& cell = dots.code[code];
    for (int r = 0; r <= 8; ++r) {
      int k = 0;
      std::uint8_t shown = 0;
      for (int c = settings.jammed; c <= 8; ++c) {
        const bool ink = glyph_pixel(static_cast<unsigned char>(code), r, c);
        for (int copy = (c & settings.fat_mask) != 0 ? 2 : 1; copy > 0; --copy, ++k) {
          if (ink == positive) {
            cell.row[r][k] = 0xFF;
            shown = static_cast<std::uint8_t>(k + 1);
          }
        }
      }
      cell.reach[r] = shown;
      cell.shows[r] = shown != 0 ? 0xFF : 0;
      dots.columns = k;
    }
  }
  for (Cell& cell : dots.code) place_second(cell, dots.columns);
  dots.code[static_cast<unsigned char>('_')] = dots.code[static_cast<unsigned char>(' ')];
  dots.built = true;
  return dots;
}

// Self-marked cells ready to store as they are: each character's own mark
// where its dot cell is marked, blanks elsewhere; a blank marks itself
// with blanks and so shows nothing. Their second rows are made to be
// XORed onto the first cell of a pair: the first cell's blanks behind its
// columns cancel out under the second cell's bytes. An underscore draws
// as the blank it stands for. By shape() and as is.
CellTable self_cells[8][2];

[[gnu::noinline]] CellTable& self_cells_for(const BannerSettings& settings, int form) {
  CellTable& cells = self_cells[form][settings.uppercase == 0 ? 1 : 0];
  if (cells.built) return cells;
  const CellTable& dots = dots_for(settings, form);
  for (int code = 0; code < 256; ++code) {
    const Bytes own = every_byte(upper_if(settings.uppercase != 0, static_cast<unsigned char>(code)) ^ ' ');
    const Cell& dot = dots.code[code];
    Cell& cell = cells.code[code];
    for (int r = 0; r <= 8; ++r) cell.row[r] = (dot.row[r] & own) ^ every_byte(' ');
    cell.reach = code == ' ' ? Bytes{} : dot.reach;
    cell.shows = code == ' ' ? Bytes{} : dot.shows;
    place_second(cell, dots.columns);
    for (int r = 0; r <= 8; ++r)
      for (int k = dots.columns; k < CELL_BLOCK; ++k) cell.second[r][k] ^= ' ';
  }
  cells.code[static_cast<unsigned char>('_')] = cells.code[static_cast<unsigned char>(' ')];
  cells.columns = dots.columns;
  cells.built = true;
  return cells;
}

// The active mark string written out cyclically, so that the marks of
// the k-th line of a banner are one run starting k places behind the
// banner's mark_start; long enough for every group of cells of every
// line. For 16-byte stores each mark is stored XOR a blank: masked by a
// dot cell and XORed with blanks again it gives the mark where the cell
// is marked and a blank elsewhere. For 32-byte stores the marks are kept
// as they are, picked by the dot cell in one step.
static_assert(sizeof BannerLayout::mark_run >= MAX_MARKS + MAX_BANNER_LINES + (MAX_CELLS + 2) * CELL_BLOCK,
              "the run reaches as far as the last group of cells of the widest line of a banner");

// Whether two mark buffers hold the same bytes, terminator and all behind,
// looked at sixteen at a time, the second sixteen overlapping the first.
bool same_buffer(const char* a, const char* b) {
  static_assert(MAX_MARKS + 1 > CELL_BLOCK && MAX_MARKS + 1 <= 2 * CELL_BLOCK);
  constexpr int LAST = MAX_MARKS + 1 - CELL_BLOCK;
  const Bytes differ = (load_bytes(a) ^ load_bytes(b)) | (load_bytes(a + LAST) ^ load_bytes(b + LAST));
  std::uint64_t half[2];
  std::memcpy(half, &differ, sizeof half);
  return (half[0] | half[1]) == 0;
}

// Gives the active string's length, its run written out in the layout;
// both are made again only when the string changes, a whole buffer
// compared at once, since a banner is drawn far more often than a mark
// string is set.
[[gnu::noinline]] void write_out_marks(const char* marks, BannerLayout& layout) {
  std::memcpy(layout.marks_written_out, marks, sizeof layout.marks_written_out);
  const std::size_t count = std::strlen(marks);
  layout.mark_count = static_cast<int>(count);
  if (count != 0) {
    const char flip = layout.stores == CellStores::SIXTEEN_BYTES ? ' ' : 0;
    for (std::size_t j = 0; j < count; ++j) layout.mark_run[j] = static_cast<char>(marks[j] ^ flip);
    // Then what is there, doubled until the run is full.
    for (std::size_t have = count; have < sizeof layout.mark_run; have *= 2)
      std::memcpy(layout.mark_run + have, layout.mark_run, std::min(have, sizeof layout.mark_run - have));
  }
}

int written_out_marks(const char* marks, BannerLayout& layout) {
  if (!same_buffer(layout.marks_written_out, marks)) [[unlikely]]
    write_out_marks(marks, layout);
  return layout.mark_count;
}

// Stands behind the last character to fill up its group of cells.
constexpr Cell FILLER = {};

// Unrolls a loop over a banner's cells. g++, which builds the programs,
// unrolls them early enough for a known number of cells to stay in
// registers. clang++ builds only the checked builds and is left to its
// own choice: told to unroll, it unrolls the loops of any count too, and
// takes minutes over this file.
#if defined(__clang__)
#define UNROLL_CELLS
#else
#define UNROLL_CELLS _Pragma("GCC unroll 16")
#endif

// What every line of a banner is drawn from besides its cells, apart
// from the banner's record so that it stays in registers while bytes are
// stored.
struct LineShape {
  int groups;  // groups of cells written
  int lead;
  int columns;
  const char* marks;  // the active string written out cyclically, XOR blanks
  // Sixteen blanks for the lead, set where the lines are written.
  Bytes blanks;
};

// Writes a line's lead of blanks at out and gives where its cells start;
// LEAD is false for banners without one (left justified, no indent).
template <bool LEAD>
[[gnu::always_inline]] inline char* put_lead(const LineShape& shape, char* out) {
  if constexpr (!LEAD) return out;
  for (int k = 0; k < shape.lead; k += CELL_BLOCK) store_bytes(out + k, shape.blanks);
  return out + shape.lead;
}

// Writes the line of cell row r at out, length bytes up to its last ink,
// the marks taken from mark_position on, one per column written, and ends
// it in a line feed; gives the bytes written. Writes up to LINE_SCRATCH
// bytes behind the line. Every line of a banner runs the same loop, with
// or without ink, so that the processor foresees where it ends; GROUPS,
// when not 0, is the number of groups of cells, known ahead.
template <bool SELF_MARKING, int GROUPS, bool LEAD>
[[gnu::always_inline]] inline std::size_t render_line(const LineShape shape, const Cell* const* cell, int r, int length,
                                                      int mark_position, char* out) {
  const Bytes blanks = every_byte(' ');
  char* const at = put_lead<LEAD>(shape, out);
  const int columns = shape.columns;
  const int groups = GROUPS != 0 ? GROUPS : shape.groups;
  // Self-marking has no string of marks.
  const char* const marks = SELF_MARKING ? nullptr : shape.marks + mark_position;
  // Indexed rather than walked, so that a known number of cells can stay
  // in registers once the loop is unrolled.
UNROLL_CELLS
  for (int i = 0; i < groups * CELL_GROUP; ++i) {
    if constexpr (SELF_MARKING)
      store_bytes(at + i * columns, cell[i]->row[r]);
    else
      store_bytes(at + i * columns, (cell[i]->row[r] & load_bytes(marks + i * columns)) ^ blanks);
  }
  // A line without ink is empty, without the lead's blanks.
  out[length] = '\n';
  return static_cast<std::size_t>(length) + 1;
}

#if defined(__x86_64__)
// As render_line, with each pair of cells written in one 32-byte store.
// Built for AVX2 and inlined only into code built for it (put_wide_rows).
template <bool SELF_MARKING, int GROUPS, bool LEAD>
[[gnu::target("avx2")]] inline std::size_t render_wide_line(const LineShape shape, const Cell* const* cell, int r,
                                                            int length, int mark_position, char* out) {
  static_assert(CELL_GROUP == 2, "a pair of cells per store");
  char* const at = put_lead<LEAD>(shape, out);
  const int columns = shape.columns;
  const int groups = GROUPS != 0 ? GROUPS : shape.groups;
  const __m256i wide_blanks = _mm256_set1_epi8(' ');
  // Self-marking has no string of marks.
  const char* const marks = SELF_MARKING ? nullptr : shape.marks + mark_position;
  // Indexed rather than walked, so that a known number of cells can stay
  // in registers once the loop is unrolled.
UNROLL_CELLS
  for (int g = 0; g < groups; ++g) {
    __m128i first;
    std::memcpy(&first, &cell[CELL_GROUP * g]->row[r], sizeof first);
    __m256i second;
    std::memcpy(&second, &cell[CELL_GROUP * g + 1]->second[r], sizeof second);
    char* const pair_at = at + CELL_GROUP * g * columns;
    if constexpr (SELF_MARKING) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(pair_at), _mm256_xor_si256(_mm256_zextsi128_si256(first), second));
    } else {
      const __m256i pair = _mm256_or_si256(_mm256_zextsi128_si256(first), second);
      const __m256i marked = _mm256_blendv_epi8(
          wide_blanks, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(marks + CELL_GROUP * g * columns)), pair);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(pair_at), marked);
    }
  }
  out[length] = '\n';
  return static_cast<std::size_t>(length) + 1;
}
#endif

// The scratch the last group of cells may write behind its line.
constexpr std::size_t LINE_SCRATCH = 2 * CELL_BLOCK + CELL_BLOCK;
static_assert(MAX_BANNER_LINES * (MAX_WIDTH + 1) + LINE_SCRATCH <= OutputBlock::ROOM,
              "a whole banner fits the block's room");

// Writes cell row r at line, twice when tall, and gives the place behind it.
template <bool SELF_MARKING, int GROUPS, bool WIDE, bool LEAD>
[[gnu::always_inline]] inline std::size_t render_any_line(const LineShape& shape, const Cell* const* cell, int r,
                                                          int length, int mark_position, char* out) {
#if defined(__x86_64__)
  if constexpr (WIDE) return render_wide_line<SELF_MARKING, GROUPS, LEAD>(shape, cell, r, length, mark_position, out);
#else
  static_assert(!WIDE, "32-byte stores only where the processor has them");
#endif
  return render_line<SELF_MARKING, GROUPS, LEAD>(shape, cell, r, length, mark_position, out);
}

template <bool SELF_MARKING, bool TALL, int GROUPS, bool WIDE, bool LEAD>
[[gnu::always_inline]] inline char* put_row(const LineShape& shape, const Cell* const* cell, int r, int length,
                                            bool doubled, int& mark_position, char* line) {
  const std::size_t size =
      render_any_line<SELF_MARKING, GROUPS, WIDE, LEAD>(shape, cell, r, length, mark_position, line);
  if constexpr (!SELF_MARKING) ++mark_position;
  if (!TALL || !doubled) return line + size;
  // The second copy is as long; drawn again rather than copied, since
  // reading back the bytes just written stalls on their stores.
  render_any_line<SELF_MARKING, GROUPS, WIDE, LEAD>(shape, cell, r, length, mark_position, line + size);
  if constexpr (!SELF_MARKING) ++mark_position;
  return line + 2 * size;
}

// Looks up the cells of the banner's characters, once for all rows, into
// cell, filled up to whole groups, and gives each row's length: byte r is
// the length of the line of cell row r up to its last ink, 0 for a line
// without ink (empty, without the lead's blanks). Underscores print as
// blanks and pad banners; they become blanks in the text too. GROUPS,
// when not 0, is the number of groups of cells, known ahead: all but the
// last cell are then drawn for certain, and the last is drawn or filled
// in without a branch, so that nothing but the number of groups is
// guessed.
template <int GROUPS>
[[gnu::always_inline]] inline Bytes look_up_cells(const CellTable& cells, char* banner_text, int n, int lead,
                                                  const Cell** cell) {
  const int certain = GROUPS != 0 ? GROUPS * CELL_GROUP - 1 : n;
  const auto* text = reinterpret_cast<unsigned char*>(banner_text);
  // Lines grow from character to character, so the last that shows
  // anything in a row gives its length.
  Bytes reach_of_rows = {};
  Bytes start = {};
  const Bytes step = every_byte(static_cast<std::uint8_t>(cells.columns));
  // Puts stored in place i; c's rows count towards the lengths where
  // keep is FF.
  const auto draw = [&](int i, const Cell* stored, const Cell& c, std::uint8_t keep) {
    cell[i] = stored;
    const Bytes end = (start + c.reach) & c.shows & every_byte(keep);
    reach_of_rows = reach_of_rows > end ? reach_of_rows : end;
    start += step;
  };
UNROLL_CELLS
  for (int i = 0; i < certain; ++i) {
    // The tables draw an underscore as the blank it becomes here.
    const unsigned char code = text[i];
    if (code == '_') banner_text[i] = ' ';
    draw(i, &cells.code[code], cells.code[code], 0xFF);
  }
  if constexpr (GROUPS != 0) {
    // The text's terminator, or the first character cut, stands where
    // the last is not drawn.
    constexpr int LAST = GROUPS * CELL_GROUP - 1;
    const bool drawn = LAST < n;
    const unsigned char code = text[LAST];
    if (code == '_' && drawn) banner_text[LAST] = ' ';
    // Drawn as often as not, so picked by masks: a branch here would be
    // guessed wrong half the time.
    const auto keep = static_cast<std::uintptr_t>(0) - static_cast<std::uintptr_t>(drawn);
    const Cell& c = cells.code[code];
    draw(LAST,
         reinterpret_cast<const Cell*>((reinterpret_cast<std::uintptr_t>(&c) & keep) |
                                       (reinterpret_cast<std::uintptr_t>(&FILLER) & ~keep)),
         c, static_cast<std::uint8_t>(keep));
  } else {
    for (int k = 0; k < CELL_GROUP - 1; ++k) cell[n + k] = &FILLER;
  }
  return reach_of_rows != 0 ? reach_of_rows + static_cast<std::uint8_t>(lead) : Bytes{};
}

// Prints the banner's lines, cell row by cell row, in one piece of the
// output block; GROUPS, when not 0, is the number of groups of cells,
// known ahead.
template <bool SELF_MARKING, bool TALL, int GROUPS, bool WIDE, bool LEAD>
int put_rows(const BannerStyle& style, char* text, int n, int lead, int mark_start, OutputBlock& out) {
  // Held apart from the banner, so that a known number of cells can stay
  // in registers for all the rows.
  const Cell* cell[(GROUPS != 0 ? GROUPS * CELL_GROUP : MAX_CELLS + CELL_GROUP - 1)];
  const Bytes length = look_up_cells<GROUPS>(*style.cells, text, n, lead, cell);
  char* const first = out.room();
  char* line = first;
  // Each output line starts one place further on in the active string.
  // The run holds the string over and over, far enough for every line of
  // a banner, so the place is wrapped only once the banner is done.
  int mark_position = mark_start;
  LineShape shape = {(n + CELL_GROUP - 1) / CELL_GROUP, lead, style.cells->columns, style.marks, Bytes{}};
  // Made opaque to the compiler, so that it stores the lead itself rather
  // than by a call to memset in every line: a call there makes it keep
  // the banner's cells in memory instead of registers.
  shape.blanks = every_byte(' ');
#if defined(__x86_64__)
  asm("" : "+x"(shape.blanks));
#elif defined(__aarch64__)
  asm("" : "+w"(shape.blanks));
#endif
  if (style.positive) {
    // In positive mode the cell's top and bottom rows never have ink. Rows
    // 1 to 7 are written out one by one, so that each row's place in the
    // cells is a constant.
    if (!style.jammed) {
      *line++ = '\n';
      if constexpr (!SELF_MARKING) ++mark_position;
    }
    [&]<int... ROW>(std::integer_sequence<int, ROW...>) {
      ((line = put_row<SELF_MARKING, TALL, GROUPS, WIDE, LEAD>(shape, cell, ROW + 1, length[ROW + 1], true,
                                                               mark_position, line)),
       ...);
    }(std::make_integer_sequence<int, 7>{});
    *line++ = '\n';
    if constexpr (!SELF_MARKING) ++mark_position;
  } else {
    // Every row of the cell, from the first the cell shape keeps.
    const int first_row = style.jammed ? 1 : 0;
    [&]<int... ROW>(std::integer_sequence<int, ROW...>) {
      ((line = ROW < first_row ? line
                               : put_row<SELF_MARKING, TALL, GROUPS, WIDE, LEAD>(shape, cell, ROW, length[ROW],
                                                                               (ROW & 7) != 0, mark_position, line)),
       ...);
    }(std::make_integer_sequence<int, 9>{});
  }
  out.take(static_cast<std::size_t>(line - first));
  // Self-marking has no cycle to go on with.
  return SELF_MARKING ? 0 : mark_position % style.mark_count;
}


#if defined(__x86_64__)
// The same built for AVX2, everything inlined into it, so that a pair of
// cells takes one store.
template <bool SELF_MARKING, bool TALL, int GROUPS, bool LEAD>
[[gnu::target("avx2"), gnu::flatten]] int put_wide_rows(const BannerStyle& style, char* text, int n, int lead,
                                                        int mark_start, OutputBlock& out) {
  return put_rows<SELF_MARKING, TALL, GROUPS, true, LEAD>(style, text, n, lead, mark_start, out);
}
#endif

template <bool SELF_MARKING, bool TALL, int GROUPS, bool WIDE, bool LEAD>
constexpr RowsWriter rows_writer() {
#if defined(__x86_64__)
  if constexpr (WIDE) return put_wide_rows<SELF_MARKING, TALL, GROUPS, LEAD>;
#endif
  return put_rows<SELF_MARKING, TALL, GROUPS, false, LEAD>;
}

template <bool SELF_MARKING, bool TALL, bool WIDE, bool LEAD>
constexpr RowsWriter ROWS_WRITERS[UNROLLED_GROUPS + 1] = {
    rows_writer<SELF_MARKING, TALL, 0, WIDE, LEAD>(), rows_writer<SELF_MARKING, TALL, 1, WIDE, LEAD>(),
    rows_writer<SELF_MARKING, TALL, 2, WIDE, LEAD>(), rows_writer<SELF_MARKING, TALL, 3, WIDE, LEAD>(),
    rows_writer<SELF_MARKING, TALL, 4, WIDE, LEAD>(), rows_writer<SELF_MARKING, TALL, 5, WIDE, LEAD>(),
};

template <bool SELF_MARKING, bool TALL, bool LEAD>
const RowsWriter* rows_writers(CellStores stores) {
#if defined(__x86_64__)
  if (stores == CellStores::THIRTY_TWO_BYTES) return ROWS_WRITERS<SELF_MARKING, TALL, true, LEAD>;
#else
  static_cast<void>(stores);
#endif
  return ROWS_WRITERS<SELF_MARKING, TALL, false, LEAD>;
}

// The writers for banners of one kind, with a lead and without.
template <bool SELF_MARKING>
void choose_writers(bool tall, CellStores stores, const RowsWriter* (&writers)[2]) {
  writers[0] = tall ? rows_writers<SELF_MARKING, true, false>(stores) : rows_writers<SELF_MARKING, false, false>(stores);
  writers[1] = tall ? rows_writers<SELF_MARKING, true, true>(stores) : rows_writers<SELF_MARKING, false, true>(stores);
}

// Works out what settings make of every banner's shape, for as long as
// they stay in force.
[[gnu::noinline]] void prepare(const BannerSettings& settings, BannerLayout& layout) {
  layout.prepared = true;
  layout.prepared_for = settings;
  layout.cell = cell_width(settings);
  layout.room = static_cast<long long>(settings.width) - settings.indent;
  layout.most = layout.room < layout.cell ? 0 : static_cast<int>(layout.room / layout.cell);
  layout.plain = layout.most != 0 && settings.blank_lines == 0 && settings.expand != 0 && settings.mark_with_text == 0;
  const int form = shape(settings);
  layout.self_cells = &self_cells[form][settings.uppercase == 0 ? 1 : 0];
  layout.dot_cells = &dot_cells[form];
  const bool tall = settings.tall_mask != SINGLE;
  choose_writers<true>(tall, layout.stores, layout.self_writers);
  choose_writers<false>(tall, layout.stores, layout.mark_writers);
}

[[gnu::noinline]] void rebuild_marks_from_text(char* text, bool uppercase, MarkState& marks) {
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

// Whether two records hold the same settings, looked at sixteen bytes at
// a time, the last sixteen overlapping the middle ones.
bool same_settings(const BannerSettings& a, const BannerSettings& b) {
  static_assert(sizeof(BannerSettings) > 2 * CELL_BLOCK && sizeof(BannerSettings) <= 3 * CELL_BLOCK);
  constexpr int LAST = sizeof(BannerSettings) - CELL_BLOCK;
  const auto* x = reinterpret_cast<const char*>(&a);
  const auto* y = reinterpret_cast<const char*>(&b);
  const Bytes differ = (load_bytes(x) ^ load_bytes(y)) | (load_bytes(x + CELL_BLOCK) ^ load_bytes(y + CELL_BLOCK)) |
                       (load_bytes(x + LAST) ^ load_bytes(y + LAST));
  std::uint64_t half[2];
  std::memcpy(half, &differ, sizeof half);
  return (half[0] | half[1]) == 0;
}

// The rarer turns of a banner, kept out of the way of the common one.
[[gnu::noinline]] bool say_no_room(const BannerSettings& settings, OutputBlock& out) {
  out.put_format("-i%d and -w%d allow inadequate space\n", settings.indent, settings.width);
  out.end_piece();
  return false;
}

[[gnu::noinline]] void put_blank_lines(int count, OutputBlock& out) {
  if (count > 0) out.put_repeated("\n", 1, count);
  if (count < 0) out.put_repeated(REVERSE_LINE_FEED, 2, -static_cast<long long>(count));
}

// Echo mode: the n characters themselves on one line behind the lead, cut
// after the last that is not a blank.
[[gnu::noinline]] void echo_text(const char* text, int n, int lead, OutputBlock& out) {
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
}

// Works out what settings make of a banner's shape, unless the layout
// holds it already.
[[gnu::always_inline]] inline void keep_prepared(const BannerSettings& settings, BannerLayout& layout) {
  if (!layout.prepared || !same_settings(layout.prepared_for, settings)) [[unlikely]]
    prepare(settings, layout);
}

// What the settings and the marks make of the banners drawn under them,
// once the marks are set for the next of them.
[[gnu::always_inline]] inline SteadyBanners steady_banners(const BannerSettings& settings, MarkState& marks,
                                                           BannerLayout& layout) {
  const int mark_count = written_out_marks(marks.active_marks, layout);
  // A string made shorter since its cycle began goes on from the wrapped place.
  if (marks.mark_start >= mark_count && mark_count != 0) marks.mark_start %= mark_count;
  CellTable* table = mark_count == 0 ? layout.self_cells : layout.dot_cells;
  // Each table is drawn the first time a banner of its shape needs it.
  if (!table->built) [[unlikely]]
    table = mark_count == 0 ? &self_cells_for(settings, shape(settings)) : &dots_for(settings, shape(settings));
  const RowsWriter* const* writers = mark_count == 0 ? layout.self_writers : layout.mark_writers;
  return {{table, mark_count != 0 ? layout.mark_run : nullptr, mark_count, settings.polarity != NEGATIVE,
           settings.jammed != 0},
          {writers[0], writers[1]},
          layout.most,
          layout.cell,
          static_cast<int>(layout.room),
          settings.indent,
          settings.justify_shift};
}

}  // namespace

CellStores widest_cell_stores() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return CellStores::THIRTY_TWO_BYTES;
#endif
  return CellStores::SIXTEEN_BYTES;
}

int cell_width(const BannerSettings& settings) {
  return settings.expand != 0 ? 9 - settings.jammed + settings.fat_mask : 1;
}

bool print_banner(char* text, const BannerSettings& settings, MarkState& marks, BannerLayout& layout,
                  OutputBlock& out) {
  return print_banner(text, std::strlen(text), settings, marks, layout, out);
}

bool print_banner(char* text, std::size_t length, const BannerSettings& settings, MarkState& marks,
                  BannerLayout& layout, OutputBlock& out) {
  keep_prepared(settings, layout);
  if (!layout.plain) [[unlikely]] {
    if (layout.most == 0) return say_no_room(settings, out);
    if (settings.blank_lines != 0) put_blank_lines(settings.blank_lines, out);
    if (settings.expand == 0) {
      const int n = static_cast<int>(std::min(length, static_cast<std::size_t>(layout.most)));
      const int lead = settings.indent + ((static_cast<int>(layout.room) - n * layout.cell) >> settings.justify_shift);
      echo_text(text, n, lead, out);
      return true;
    }
    if (settings.mark_with_text != 0) rebuild_marks_from_text(text, settings.uppercase != 0, marks);
  }
  const SteadyBanners steady = steady_banners(settings, marks, layout);
  marks.mark_start = draw_steady_banner(steady, plan_steady_banner(steady, text, length), marks.mark_start, out);
  return true;
}

bool hold_steady(const BannerSettings& settings, MarkState& marks, BannerLayout& layout, SteadyBanners& steady) {
  keep_prepared(settings, layout);
  if (!layout.plain) return false;
  steady = steady_banners(settings, marks, layout);
  return true;
}

}  // namespace glyphwall

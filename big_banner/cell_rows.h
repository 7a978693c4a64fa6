#pragma once

// The loop every cell writer shares: the banner's cells looked up once,
// then each row's line, the lines stored by a policy of the writer's
// kind of stores (LINES::line). Included only by the cell writers' own
// units, one per instruction set. Its contents have internal linkage, as
// the writers did when they shared one file, so that each writer's unit
// gets its own copies inlined into its own instruction set, and no call
// in a writer goes through the position-independent library's tables.
//
// A writer is made for one kind of banner: self-marking or marked, tall
// or not, with a lead or without, and for one number of groups of cells
// up to UNROLLED_GROUPS; positive and negative banners share it. Banners
// of more groups, and those a kind of stores has no writer made for
// (GroupsMade), are drawn by one writer for each kind of marking, which
// takes tallness and lead from the banner. bench/README.md has what each
// of these choices saves and costs.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "big_banner/cell_writers.h"
#include "big_banner/output_block.h"

namespace glyphwall {

namespace {

inline Bytes load_bytes(const void* p) {
  Bytes bytes;
  std::memcpy(&bytes, p, sizeof bytes);
  return bytes;
}

inline void store_bytes(void* p, Bytes bytes) { std::memcpy(p, &bytes, sizeof bytes); }

inline Bytes every_byte(std::uint8_t value) {
  Bytes bytes = {};
  return bytes + value;
}

// Makes value opaque to the compiler where it sits in a vector register,
// so that it is stored as it is rather than rebuilt or stored by a call
// to memset: such a call makes the compiler keep a banner's cells in
// memory instead of registers.
[[gnu::always_inline]] inline void keep_in_a_vector_register(Bytes& value) {
#if defined(__x86_64__)
  asm("" : "+x"(value));
#elif defined(__aarch64__)
  asm("" : "+w"(value));
#else
  static_cast<void>(value);
#endif
}

// Stands behind the last character to fill up its group of cells.
inline constexpr Cell FILLER = {};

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

// Calls body(i) for each i from 0 to count - 1: the cells, or groups of
// cells, of a banner or a line. Unrolled where GROUPS, the number of
// groups, is known ahead, so that the cells stay in registers. For any
// number, a plain loop: only banners of more groups than are unrolled
// take it, their lines are long enough to pay for the loop, and unrolled
// for a count not known it took several times the code of all the rest.
template <int GROUPS, class Body>
[[gnu::always_inline]] inline void each_index(int count, Body&& body) {
  if constexpr (GROUPS != 0) {
UNROLL_CELLS
    for (int i = 0; i < count; ++i) body(i);
  } else {
    for (int i = 0; i < count; ++i) body(i);
  }
}

// What every line of a banner is drawn from besides its cells, apart
// from the banner's record so that it stays in registers while bytes are
// stored.
struct LineShape {
  int groups;  // groups of cells written
  int lead;
  int columns;
  // Sixteen blanks for the lead, set where the lines are written.
  Bytes blanks;
  bool tall;  // read only by the writers for any number of groups
};

// Writes a line's lead of blanks at out and gives where its cells start.
// LEAD is false for banners without one (left justified, no indent). A
// writer for a known number of groups (GROUPS not 0) made for a lead is
// chosen only for a lead of a column or more, and stores its first
// sixteen blanks without asking: the cells, or the next line, are stored
// over those it does not need. The writers for any number are made with
// LEAD true and serve no lead as well.
template <int GROUPS, bool LEAD>
[[gnu::always_inline]] inline char* put_lead(const LineShape& shape, char* out) {
  if constexpr (!LEAD) {
    return out;
  } else if constexpr (GROUPS == 0) {
    for (int k = 0; k < shape.lead; k += CELL_BLOCK) store_bytes(out + k, shape.blanks);
    return out + shape.lead;
  } else {
    char* const at = out + shape.lead;
    char* blanks = out;
    do {
      store_bytes(blanks, shape.blanks);
      blanks += CELL_BLOCK;
    } while (blanks < at);
    return at;
  }
}

// The scratch the last group of cells may write behind its line.
constexpr std::size_t LINE_SCRATCH = 2 * CELL_BLOCK + CELL_BLOCK;
static_assert(MAX_BANNER_LINES * (MAX_WIDTH + 1) + LINE_SCRATCH <= OutputBlock::ROOM,
              "a whole banner fits the block's room");

// Writes cell row r at line, twice when tall and doubled is true, and
// gives the place behind it; marks is where the line's marks start in
// the written-out string, one place on for each line written. A pointer
// rather than a place in the string, so that every line's marks are one
// constant step from the banner's first, with no index to widen. A
// writer for a known number of groups knows whether it is tall; one for
// any number asks the shape.
template <class LINES, bool SELF_MARKING, bool TALL, int GROUPS, bool LEAD>
[[gnu::always_inline]] inline char* put_row(const LineShape& shape, const Cell* const* cell, int r, int length,
                                            bool doubled, const char*& marks, char* line) {
  if constexpr (GROUPS == 0) {
    // The second copy by the same code: these lines are long enough to
    // pay for the loop.
    for (int copy = doubled && shape.tall ? 2 : 1; copy > 0; --copy) {
      line += LINES::template line<SELF_MARKING, GROUPS, LEAD>(shape, cell, r, length, marks, line);
      if constexpr (!SELF_MARKING) ++marks;
    }
    return line;
  }
  const std::size_t size = LINES::template line<SELF_MARKING, GROUPS, LEAD>(shape, cell, r, length, marks, line);
  if constexpr (!SELF_MARKING) ++marks;
  if (!TALL || !doubled) return line + size;
  // The second copy is as long; drawn again rather than copied, since
  // reading back the bytes just written stalls on their stores.
  LINES::template line<SELF_MARKING, GROUPS, LEAD>(shape, cell, r, length, marks, line + size);
  if constexpr (!SELF_MARKING) ++marks;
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
  // Puts c in place i, its rows counting towards the lengths.
  const auto draw = [&](int i, const Cell* c) {
    cell[i] = c;
    const Bytes end = (start + c->reach) & c->shows;
    reach_of_rows = reach_of_rows > end ? reach_of_rows : end;
    start += step;
  };
  each_index<GROUPS>(certain, [&](int i) {
    // The tables draw an underscore as the blank it becomes here.
    const std::size_t code = text[i];
    if (code == '_') banner_text[i] = ' ';
    draw(i, &cells.code[code]);
  });
  if constexpr (GROUPS != 0) {
    // The text's terminator, or the first character cut, stands where
    // the last is not drawn.
    constexpr int LAST = GROUPS * CELL_GROUP - 1;
    const bool drawn = LAST < n;
    const std::size_t code = text[LAST];
    if (code == '_' && drawn) banner_text[LAST] = ' ';
    // Drawn as often as not, so picked by masks: a branch here would be
    // guessed wrong half the time. The filler shows nothing, so it adds
    // nothing to the lengths either.
    const auto keep = static_cast<std::uintptr_t>(0) - static_cast<std::uintptr_t>(drawn);
    draw(LAST, reinterpret_cast<const Cell*>((reinterpret_cast<std::uintptr_t>(&cells.code[code]) & keep) |
                                             (reinterpret_cast<std::uintptr_t>(&FILLER) & ~keep)));
  } else {
    for (int k = 0; k < CELL_GROUP - 1; ++k) cell[n + k] = &FILLER;
  }
  return reach_of_rows != 0 ? reach_of_rows + static_cast<std::uint8_t>(lead) : Bytes{};
}

// Prints the banner's lines, cell row by cell row, in one piece of the
// output block, each line by LINES; GROUPS, when not 0, is the number of
// groups of cells, known ahead, and TALL and LEAD say whether the banner
// is tall and has a lead. The writers for any number of groups (GROUPS
// 0) are made with TALL and LEAD true and take both from the banner.
// Called by a writer of its own per kind of stores, which may be built
// for its instruction set and then flattens it: an always_inline here
// would be inlined before the flattening and leave the lines a call each
// (bench/README.md has what that costs).
template <class LINES, bool SELF_MARKING, bool TALL, int GROUPS, bool LEAD>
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
  const char* marks = SELF_MARKING ? nullptr : style.marks + mark_start;
  LineShape shape = {(n + CELL_GROUP - 1) / CELL_GROUP, lead, style.cells->columns, Bytes{}, style.tall};
  // Made opaque to the compiler, so that it stores the lead itself rather
  // than by a call to memset in every line: a call there makes it keep
  // the banner's cells in memory instead of registers.
  shape.blanks = every_byte(' ');
  keep_in_a_vector_register(shape.blanks);
  // The cell's top and bottom rows have ink only in a negative banner: a
  // line without ink is empty, so that a length of 0 is all a positive
  // banner needs to know to skip drawing them. Rows 1 to 7 are written
  // out one by one, so that each row's place in the cells is a constant.
  const auto put_top_or_bottom = [&](int r) {
    if (length[r] != 0) {
      line = put_row<LINES, SELF_MARKING, TALL, GROUPS, LEAD>(shape, cell, r, length[r], false, marks, line);
    } else {
      *line++ = '\n';
      if constexpr (!SELF_MARKING) ++marks;
    }
  };
  if (!style.jammed) put_top_or_bottom(0);
  [&]<int... ROW>(std::integer_sequence<int, ROW...>) {
    ((line = put_row<LINES, SELF_MARKING, TALL, GROUPS, LEAD>(shape, cell, ROW + 1, length[ROW + 1], true, marks,
                                                             line)),
     ...);
  }(std::make_integer_sequence<int, 7>{});
  put_top_or_bottom(8);
  out.take(static_cast<std::size_t>(line - first));
  // Self-marking has no cycle to go on with. mark_start lies within the
  // string, so one step on from it wraps at most once, with no division.
  if constexpr (SELF_MARKING) return 0;
  const int next = mark_start + style.mark_step;
  return next >= style.mark_count ? next - style.mark_count : next;
}

// Which numbers of groups a kind of stores has writers made for, for each
// kind of banner (self-marking or marked, tall or not, with a lead or
// without): bit G of its entry for G groups. Banners of the numbers left
// out, and of more than UNROLLED_GROUPS groups, are drawn by the writer
// for any number.
struct GroupsMade {
  unsigned by_kind[2][2][2];  // [self-marking][tall][lead]
};

// The bits of groups first to last.
constexpr unsigned groups_from(int first, int last) { return ((2u << last) - 1) & ~((1u << first) - 1); }

constexpr unsigned EVERY_NUMBER_OF_GROUPS = groups_from(1, UNROLLED_GROUPS);
constexpr GroupsMade MADE_FOR_EVERY_NUMBER = {{{{EVERY_NUMBER_OF_GROUPS, EVERY_NUMBER_OF_GROUPS},
                                                {EVERY_NUMBER_OF_GROUPS, EVERY_NUMBER_OF_GROUPS}},
                                               {{EVERY_NUMBER_OF_GROUPS, EVERY_NUMBER_OF_GROUPS},
                                                {EVERY_NUMBER_OF_GROUPS, EVERY_NUMBER_OF_GROUPS}}}};
constexpr GroupsMade MADE_FOR_ANY_NUMBER_ONLY = {};

// The writer for GROUPS groups of one kind of banner, WRITER::rows<SELF_MARKING,
// TALL, GROUPS, LEAD>, where MADE holds GROUPS; otherwise the one for any
// number, which takes tallness and lead from the banner.
template <class WRITER, bool SELF_MARKING, bool TALL, bool LEAD, unsigned MADE, int GROUPS>
constexpr RowsWriter made_for() {
  if constexpr (GROUPS != 0 && ((MADE >> GROUPS) & 1) != 0)
    return WRITER::template rows<SELF_MARKING, TALL, GROUPS, LEAD>;
  else
    return WRITER::template rows<SELF_MARKING, true, 0, true>;
}

// The writers of one kind of stores for one kind of banner, by groups of
// cells: for any number first, then each number that is unrolled.
template <class WRITER, bool SELF_MARKING, bool TALL, bool LEAD, unsigned MADE>
constexpr RowsWriter BY_GROUPS[UNROLLED_GROUPS + 1] = {
    made_for<WRITER, SELF_MARKING, TALL, LEAD, MADE, 0>(), made_for<WRITER, SELF_MARKING, TALL, LEAD, MADE, 1>(),
    made_for<WRITER, SELF_MARKING, TALL, LEAD, MADE, 2>(), made_for<WRITER, SELF_MARKING, TALL, LEAD, MADE, 3>(),
    made_for<WRITER, SELF_MARKING, TALL, LEAD, MADE, 4>(), made_for<WRITER, SELF_MARKING, TALL, LEAD, MADE, 5>(),
};

// The same, where kinds of banner made for no number share one table: each
// entry of a table is one more relocation for the loader, in the program's
// read-only part.
template <class WRITER, bool SELF_MARKING, bool TALL, bool LEAD, unsigned MADE>
constexpr const RowsWriter* by_groups() {
  if constexpr (MADE == 0)
    return BY_GROUPS<WRITER, SELF_MARKING, false, false, 0>;
  else
    return BY_GROUPS<WRITER, SELF_MARKING, TALL, LEAD, MADE>;
}

// Whether MADE holds no number for any kind of banner.
constexpr bool for_any_number_only(const GroupsMade& made) {
  for (const auto& by_tall : made.by_kind)
    for (const auto& by_lead : by_tall)
      for (const unsigned groups : by_lead)
        if (groups != 0) return false;
  return true;
}

// cell_writers() for one kind of stores, made for the numbers of groups in
// MADE. Made for none, it needs no table of the kinds of banners.
template <class WRITER, GroupsMade MADE>
const RowsWriter* writers_of(bool self_marking, [[maybe_unused]] bool tall, [[maybe_unused]] bool lead) {
  if constexpr (for_any_number_only(MADE)) {
    return self_marking ? by_groups<WRITER, true, false, false, 0>() : by_groups<WRITER, false, false, false, 0>();
  } else {
    static constexpr const RowsWriter* KINDS[2][2][2] = {
        {{by_groups<WRITER, false, false, false, MADE.by_kind[0][0][0]>(),
          by_groups<WRITER, false, false, true, MADE.by_kind[0][0][1]>()},
         {by_groups<WRITER, false, true, false, MADE.by_kind[0][1][0]>(),
          by_groups<WRITER, false, true, true, MADE.by_kind[0][1][1]>()}},
        {{by_groups<WRITER, true, false, false, MADE.by_kind[1][0][0]>(),
          by_groups<WRITER, true, false, true, MADE.by_kind[1][0][1]>()},
         {by_groups<WRITER, true, true, false, MADE.by_kind[1][1][0]>(),
          by_groups<WRITER, true, true, true, MADE.by_kind[1][1][1]>()}},
    };
    return KINDS[self_marking][tall][lead];
  }
}

}  // namespace

// Each writer's unit gives its writers through one of these.
const RowsWriter* portable_cell_writers(bool self_marking, bool tall, bool lead);
#if defined(__x86_64__)
const RowsWriter* avx2_cell_writers(bool self_marking, bool tall, bool lead);
#endif
#if defined(__aarch64__)
const RowsWriter* neon_cell_writers(bool self_marking, bool tall, bool lead);
#endif

}  // namespace glyphwall

#pragma once

// glyphwall's cell writers as the rest of the program sees them: the cells
// each code draws under each cell shape, what a banner's lines are drawn
// from, and the writers of each kind of stores this processor runs, each
// made for the kinds of banners it draws. The writers themselves are in
// cell_writers_portable.cc, cell_writers_x86.cc and cell_writers_arm64.cc,
// over the row loop they share (cell_rows.h).

#include <cstddef>
#include <cstdint>

#include "big_banner/output_block.h"
#include "big_banner/settings.h"
#include "common/variant_list.h"

namespace glyphwall {

// How the cells of a line are stored: one cell per 16-byte store (every
// processor; the portable writers), or a pair of cells in one 32-byte
// store (AVX2 on x86_64, a NEON register pair on aarch64). All write the
// same bytes.
enum class CellStores { SIXTEEN_BYTES, THIRTY_TWO_BYTES };

// The kinds of stores this processor runs, fastest first, the portable
// one last; the program draws with the first, tests go through them all.
// A build holds at most the 32-byte stores of its instruction set and the
// portable ones.
using CellStoresList = arcwares::VariantList<CellStores, 2>;
CellStoresList usable_cell_stores();

// A character's cell is at most 16 columns wide and is written as one
// 16-byte block; a line has room for the block that starts last.
constexpr int CELL_BLOCK = 16;
// Cells are written in groups of this many, the last group filled up with
// cells whose bytes fall behind the line's end.
constexpr int CELL_GROUP = 2;
// The most characters a page holds (the narrowest expanded cell is 8
// columns), filled up to whole groups.
constexpr int MAX_CELLS = (MAX_WIDTH / 8 + CELL_GROUP - 1) / CELL_GROUP * CELL_GROUP;
// The most lines a banner has: nine cell rows, seven of them doubled when tall.
constexpr int MAX_BANNER_LINES = 9 + 7;
// A banner of up to this many groups of cells (the whole page at the
// built-in width, jammed) is written by code made for its number of
// groups, with no loop to leave, neither over its characters nor in its
// lines: the one guess the processor has to make is which code that is.
// Beside a faster writer, the portable ones are made so only for the
// kinds of banners and numbers of groups where that pays
// (cell_writers_portable.cc).
constexpr int UNROLLED_GROUPS = 5;

// Sixteen bytes handled at once: a cell's block, or one byte per cell row.
// Element k is the byte at offset k on every byte order.
typedef std::uint8_t Bytes __attribute__((vector_size(CELL_BLOCK)));
// Thirty-two bytes: two cells side by side, as the 32-byte stores take them.
typedef std::uint8_t WideBytes __attribute__((vector_size(2 * CELL_BLOCK)));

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

// The table whose cells mask a mark string under settings: byte k of a
// row is FF where the k-th column written is marked. Built or not.
CellTable* dot_table(const BannerSettings& settings);
// The table of cells marked each with its own character under settings,
// ready to store. Built or not.
CellTable* self_table(const BannerSettings& settings);
// The same tables, built the first time they are asked for.
CellTable& built_dot_table(const BannerSettings& settings);
CellTable& built_self_table(const BannerSettings& settings);

// How many lines a banner has under settings: nine cell rows, less the
// top one when jammed, seven of them doubled when tall.
inline int banner_lines(const BannerSettings& settings) {
  return 9 - (settings.jammed != OPEN ? 1 : 0) + (settings.tall_mask != SINGLE ? 7 : 0);
}

// What the settings and the marks make of every banner drawn under them.
struct BannerStyle {
  const CellTable* cells;
  const char* marks;  // the active string written out cyclically; null when self-marking
  int mark_count;     // length of the active string, 0 for self-marking
  int mark_step;      // places a banner's lines move the marks on, less whole strings; 0 for self-marking
  bool jammed;
  bool tall;  // asked only by the writers for any number of groups, the rest are made for it
};

// What each mark of the written-out mark string is XORed with for stores
// of this kind: a 16-byte writer masks it with a dot cell and XORs
// blanks again, a 32-byte one picks it as it is.
inline char mark_flip(CellStores stores) { return stores == CellStores::SIXTEEN_BYTES ? ' ' : 0; }

// Writes the lines of one banner in style to out: the first characters
// of text, lead blanks ahead of each line, the marks going on from
// mark_start, which lies within the active string. Gives where the next
// banner's marks start. Made for one
// kind of line; what changes from banner to banner is passed in
// registers.
using RowsWriter = int (*)(const BannerStyle& style, char* text, int characters, int lead, int mark_start,
                           OutputBlock& out);

// The writers for banners of one kind under stores: self-marking or
// marked, tall or not, with a lead or without, positive or negative;
// indexed by groups of cells, 0 for any number, up to UNROLLED_GROUPS.
const RowsWriter* cell_writers(CellStores stores, bool self_marking, bool tall, bool lead);

}  // namespace glyphwall

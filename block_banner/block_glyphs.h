#pragma once

// hashbill's glyph table: the block letters of codes 32 to 127.

#include <cstddef>

namespace hashbill {

constexpr int GLYPH_ROWS = 7;
constexpr int GLYPH_COLUMNS = 7;
constexpr int GLYPH_COUNT = 96;       // character codes 32 to 127
constexpr int GLYPHS_PER_GROUP = 8;
constexpr int BLOCK_GLYPH_ROW_COUNT = GLYPH_COUNT / GLYPHS_PER_GROUP * GLYPH_ROWS;  // 84
constexpr int BLOCK_GLYPH_ROW_LENGTH = GLYPHS_PER_GROUP * GLYPH_COLUMNS;             // 56

// The glyphs of codes 32 to 127 in twelve groups of eight: string 7g + r
// holds row r of the glyphs 8g to 8g + 7 side by side, seven characters
// each, "#" for ink and a blank for none.
extern const char block_glyph_rows[BLOCK_GLYPH_ROW_COUNT][BLOCK_GLYPH_ROW_LENGTH + 1];

// For each glyph and row: the number of columns up to and including the
// row's last ink, 0 for a row without ink. Filled before main from
// block_glyph_rows, so that a renderer cuts trailing blanks without
// looking at them.
extern const unsigned char (&block_glyph_ink_ends)[GLYPH_COUNT][GLYPH_ROWS];

// For each glyph and row: the row's seven characters and the blank that
// parts it from the next cell, as one eight-byte unit a renderer stores in
// one move. Filled before main from block_glyph_rows.
struct BlockGlyphCell {
  alignas(8) char bytes[GLYPH_COLUMNS + 1];
};
extern const BlockGlyphCell (&block_glyph_cells)[GLYPH_COUNT][GLYPH_ROWS];

// The glyph index of a byte: code - 32 for codes 32 to 127, else 0 (blank).
// Inline, as the renderer asks for every cell of every row.
inline int block_glyph_index(unsigned char byte) { return byte >= 32 && byte <= 127 ? byte - 32 : 0; }

// The seven characters of row `row` of glyph `index`, followed by at
// least one more byte of the table (the next glyph's or the terminator).
inline const char* block_glyph_row(int index, int row) {
  return &block_glyph_rows[GLYPH_ROWS * (index / GLYPHS_PER_GROUP) + row][GLYPH_COLUMNS * (index % GLYPHS_PER_GROUP)];
}

}  // namespace hashbill

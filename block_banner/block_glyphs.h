#pragma once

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

// The glyph index of a byte: code - 32 for codes 32 to 127, else 0 (blank).
int block_glyph_index(unsigned char byte);

// The seven characters of row `row` of glyph `index` (not terminated).
const char* block_glyph_row(int index, int row);

}  // namespace hashbill

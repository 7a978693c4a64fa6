#pragma once

// glyphwall's one font: 128 glyphs of seven by seven dots, and the dot test
// every cell is drawn from.

namespace glyphwall {

// 128 glyphs in code order, rows 1 to 7 top to bottom; bit 6 of a row byte
// is the leftmost dot (cell column 1), bit 0 the rightmost (column 7).
extern const unsigned char glyph_table[128][7];

// Whether the dot at cell row 0..8, cell column 0..8 of code has ink.
// Codes 128 to 255 draw as the code 128 lower; rows 0 and 8 and columns 0
// and 8 are the blank border of every cell.
inline bool glyph_pixel(unsigned char code, int row, int column) {
  if ((row & 7) == 0) return false;
  const unsigned byte = glyph_table[code & 0x7F][row - 1];
  return ((byte << column) & 0x80) != 0;
}

}  // namespace glyphwall

#include "block_banner/banner_renderer.h"

#include "block_banner/block_glyphs.h"

#include <algorithm>
#include <cstring>

namespace hashbill {

bool draw_block_banner(std::string_view text, std::FILE* out) {
  const std::size_t cells = std::min(text.size(), MAX_CELLS);
  char row[ROW_BUFFER_SIZE];
  for (int r = 0; r < GLYPH_ROWS; ++r) {
    for (std::size_t i = 0; i < cells; ++i) {
      char* cell = row + (GLYPH_COLUMNS + 1) * i;
      const int glyph = block_glyph_index(static_cast<unsigned char>(text[i]));
      std::memcpy(cell, block_glyph_row(glyph, r), GLYPH_COLUMNS);
      cell[GLYPH_COLUMNS] = ' ';
    }
    std::size_t length = (GLYPH_COLUMNS + 1) * cells;
    while (length > 0 && row[length - 1] == ' ') --length;
    // The last cell's separating blank is always cut, so the line feed fits.
    row[length] = '\n';
    if (std::fwrite(row, 1, length + 1, out) != length + 1) return false;
  }
  return std::fputc('\n', out) != EOF;
}

}  // namespace hashbill

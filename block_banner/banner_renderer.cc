// Drawing hashbill's banners row by row from the glyph table.
#include "block_banner/banner_renderer.h"

#include "block_banner/block_glyphs.h"

#include <algorithm>
#include <cstring>

namespace hashbill {

static_assert(MAX_BANNER_SIZE == GLYPH_ROWS * ROW_BUFFER_SIZE + 1);

bool draw_block_banner(std::string_view text, BannerOutput& output) {
  const std::size_t cells = std::min(text.size(), MAX_CELLS);
  const BlockGlyphCell* glyph[MAX_CELLS];
  const unsigned char* ink_end[MAX_CELLS];
  for (std::size_t i = 0; i < cells; ++i) {
    const int index = block_glyph_index(static_cast<unsigned char>(text[i]));
    glyph[i] = block_glyph_cells[index];
    ink_end[i] = block_glyph_ink_ends[index];
  }
  // Each row ends after the last cell that has ink in it. The ends are
  // found for all rows first, without a branch, so that composing the rows
  // never waits on a table look-up to know where the next row starts.
  std::size_t length[GLYPH_ROWS] = {};
  for (std::size_t i = 0; i < cells; ++i)
    for (int r = 0; r < GLYPH_ROWS; ++r) {
      const std::size_t end = ink_end[i][r];
      length[r] = end != 0 ? (GLYPH_COLUMNS + 1) * i + end : length[r];
    }
  char* to = output.bytes + output.used;
  for (int r = 0; r < GLYPH_ROWS; ++r) {
    // The row is composed where it is to be sent, in the block itself, a
    // cell and its separating blank in one move.
    for (std::size_t i = 0; i < cells; ++i) std::memcpy(to + (GLYPH_COLUMNS + 1) * i, glyph[i][r].bytes, GLYPH_COLUMNS + 1);
    to += length[r];
    *to++ = '\n';
  }
  *to++ = '\n';
  output.used = static_cast<std::size_t>(to - output.bytes);
  if (output.used < OUTPUT_BLOCK_SIZE) return true;
  if (std::fwrite(output.bytes, 1, OUTPUT_BLOCK_SIZE, output.out) != OUTPUT_BLOCK_SIZE) return false;
  output.used -= OUTPUT_BLOCK_SIZE;
  std::memmove(output.bytes, output.bytes + OUTPUT_BLOCK_SIZE, output.used);
  return true;
}

bool flush_banners(BannerOutput& output) {
  const std::size_t size = output.used;
  output.used = 0;
  return std::fwrite(output.bytes, 1, size, output.out) == size;
}

}  // namespace hashbill

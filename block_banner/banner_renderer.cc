#include "block_banner/banner_renderer.h"

#include "block_banner/block_glyphs.h"

#include <algorithm>
#include <cstring>

namespace hashbill {

static_assert(MAX_BANNER_SIZE == GLYPH_ROWS * ROW_BUFFER_SIZE + 1);

bool draw_block_banner(std::string_view text, BannerOutput& output) {
  const std::size_t cells = std::min(text.size(), MAX_CELLS);
  int glyphs[MAX_CELLS];
  for (std::size_t i = 0; i < cells; ++i) glyphs[i] = block_glyph_index(static_cast<unsigned char>(text[i]));
  char* to = output.bytes + output.used;
  for (int r = 0; r < GLYPH_ROWS; ++r) {
    // The row is composed where it is to be sent, in the block itself, and
    // ends after the last cell that has ink in it.
    char* const row = to;
    std::size_t length = 0;
    for (std::size_t i = 0; i < cells; ++i) {
      // Eight bytes in one move, the eighth then made the separating blank.
      std::memcpy(to, block_glyph_row(glyphs[i], r), GLYPH_COLUMNS + 1);
      to[GLYPH_COLUMNS] = ' ';
      to += GLYPH_COLUMNS + 1;
      const std::size_t ink_end = block_glyph_ink_ends[glyphs[i]][r];
      length = ink_end != 0 ? (GLYPH_COLUMNS + 1) * i + ink_end : length;
    }
    to = row + length;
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

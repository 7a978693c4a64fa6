#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace hashbill {

constexpr std::size_t MAX_CELLS = 10;          // bytes of one text that are drawn
constexpr std::size_t ROW_BUFFER_SIZE = 80;    // ten cells of eight columns

// Writes text to out as seven rows of block letters and one empty line:
// one cell per byte, at most MAX_CELLS, bytes outside 32 to 127 blank,
// trailing blanks cut. Gives false once out reports a write error.
bool draw_block_banner(std::string_view text, std::FILE* out);

}  // namespace hashbill

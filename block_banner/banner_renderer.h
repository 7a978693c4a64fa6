#pragma once

// hashbill's banners: each argument in seven rows of "#" block letters,
// gathered into large writes.

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace hashbill {

constexpr std::size_t MAX_CELLS = 10;          // bytes of one text that are drawn
constexpr std::size_t ROW_BUFFER_SIZE = 80;    // ten cells of eight columns

// Banners reach their stream in blocks of this many bytes, all but the last.
constexpr std::size_t OUTPUT_BLOCK_SIZE = 65536;
// The longest banner: seven rows of at most 79 characters and their line
// feeds, and the empty line.
constexpr std::size_t MAX_BANNER_SIZE = 7 * ROW_BUFFER_SIZE + 1;

// Banners gathered for out and handed to it in whole blocks, so that a
// run of many texts costs few, large writes.
struct BannerOutput {
  std::FILE* out;
  std::size_t used = 0;
  char bytes[OUTPUT_BLOCK_SIZE + MAX_BANNER_SIZE];
};

// Adds text to output as seven rows of block letters and one empty line:
// one cell per byte, at most MAX_CELLS, bytes outside 32 to 127 blank,
// trailing blanks cut; hands a block to output.out once one is full.
// Gives false once output.out reports a write error.
bool draw_block_banner(std::string_view text, BannerOutput& output);

// Hands the bytes gathered in output to output.out. Gives false once
// output.out reports a write error.
bool flush_banners(BannerOutput& output);

}  // namespace hashbill

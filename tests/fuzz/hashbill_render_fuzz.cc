// hashbill's renderer over arbitrary bytes: seven rows and an empty line
// for every text, each at most 79 columns of blanks and hashes, never
// ending in a blank.

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "block_banner/banner_renderer.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t texts = 0;
  fuzzsupport::Sink sink;
  static hashbill::BannerOutput output;
  output.out = fuzzsupport::open_writer(sink);
  // Each NUL-separated piece is one argument; the whole input once more
  // as one text, NUL bytes and all.
  fuzzsupport::for_each_nul_piece(data, size, 64, [&](const char* piece, std::size_t length) {
    FUZZ_CHECK(hashbill::draw_block_banner(std::string_view(piece, length), output));
    ++texts;
  });
  FUZZ_CHECK(hashbill::draw_block_banner(std::string_view(reinterpret_cast<const char*>(data), size), output));
  ++texts;
  FUZZ_CHECK(hashbill::flush_banners(output));
  std::fclose(output.out);

  std::size_t lines = 0, column = 0;
  char last = '\n';
  for (char c : sink.bytes) {
    if (c == '\n') {
      FUZZ_CHECK(last != ' ');
      ++lines;
      column = 0;
    } else {
      FUZZ_CHECK(c == '#' || c == ' ');
      FUZZ_CHECK(++column <= 79);
    }
    last = c;
  }
  FUZZ_CHECK(last == '\n');
  FUZZ_CHECK(lines == 8 * texts);
  return 0;
}

// glyphwall's whole run over an arbitrary argument vector and standard
// input. No output line may be wider than the page: 80 columns unless a
// width flag could have been given, never more than the widest page.
// Reverse line feeds (ESC 7) take no column.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "big_banner/driver.h"
#include "big_banner/settings.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr std::size_t MAX_ARGUMENTS = 24;
constexpr char ESC = 0x1B;

std::size_t widest_line(const std::string& out) {
  std::size_t widest = 0, column = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') {
      column = 0;
    } else if (out[i] == ESC && i + 1 < out.size() && out[i + 1] == '7') {
      ++i;
    } else if (++column > widest) {
      widest = column;
    }
  }
  return widest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Arguments separated by NUL up to a byte 0xFF; standard input after it.
  std::size_t split = 0;
  while (split < size && data[split] != 0xFF) ++split;
  const std::uint8_t* stdin_bytes = split < size ? data + split + 1 : data + size;
  const std::size_t stdin_size = split < size ? size - split - 1 : 0;

  std::vector<std::string> arguments{"glyphwall"};
  fuzzsupport::for_each_nul_piece(data, split, MAX_ARGUMENTS, [&](const char* piece, std::size_t length) {
    arguments.emplace_back(piece, strnlen(piece, length));
  });
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  bool width_may_change = false;
  for (std::size_t i = 0; i < size; ++i) width_may_change |= data[i] == 'w' || data[i] == 'W';

  std::FILE* in = fuzzsupport::open_reader(stdin_bytes, stdin_size);
  fuzzsupport::Sink sink;  // a page count such as -b2000000000 meets a full disk
  std::FILE* out = fuzzsupport::open_writer(sink);
  glyphwall::OutputBlock block(out, glyphwall::OutputBlock::Delivery::WHOLE_BLOCKS);
  const int status = glyphwall::run_glyphwall(static_cast<int>(arguments.size()), argv.data(), in, block);
  std::fclose(out);
  std::fclose(in);

  FUZZ_CHECK(status == 0 || status == 1);
  FUZZ_CHECK(status == 0 || arguments.size() == 1);
  FUZZ_CHECK(widest_line(sink.bytes) <= (width_may_change ? glyphwall::MAX_WIDTH : 80u));
  return 0;
}

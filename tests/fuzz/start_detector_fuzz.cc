// The script-start search over arbitrary bytes, from an arbitrary place:
// it must never crash, hang or read outside the input, and when it finds
// a start the stream must rest where a line piece begins, on a byte that
// can begin a script.

#include <cstdint>
#include <cstdio>

#include "tests/fuzz/fuzz_support.h"
#include "unpacker/start_detector.h"

namespace {

// Where line pieces begin, walking from start as the search reads: after
// a line feed, or after HEADER_LINE_BUFFER - 1 bytes of a longer line.
bool begins_a_piece(const std::uint8_t* data, std::size_t size, std::size_t start, std::size_t at) {
  std::size_t p = start;
  while (p < at) {
    std::size_t length = 0;
    while (p + length < size && length < peelarc::HEADER_LINE_BUFFER - 1) {
      if (data[p + length++] == '\n') break;
    }
    if (length == 0) return false;
    p += length;
  }
  return p == at;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the start, as a split after an earlier archive would.
  const std::size_t rest = size - 2;
  const std::size_t start = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % (rest + 1);
  const std::uint8_t* input = data + 2;

  std::FILE* stream = fuzzsupport::open_reader(input, rest);
  const bool found = peelarc::locate_script_start("fuzz input", stream, static_cast<long>(start));
  if (found) {
    const long at = std::ftell(stream);
    FUZZ_CHECK(at >= static_cast<long>(start) && at < static_cast<long>(rest));
    const auto position = static_cast<std::size_t>(at);
    FUZZ_CHECK(begins_a_piece(input, rest, start, position));
    const std::uint8_t first = input[position];
    FUZZ_CHECK(first == '#' || first == ':' || (first >= 'a' && first <= 'z'));
    // The stream really is there: the next byte read is that first byte.
    FUZZ_CHECK(std::getc(stream) == first);
  }
  std::fclose(stream);
  return 0;
}

// --list over arbitrary archives, with arbitrary places where scripts
// start: each listed line must hold only printable ASCII, name the lines
// that the shell's copy would have covered, and show the first of them
// byte for byte once its escapes are undone.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "unpacker/archive_listing.h"
#include "unpacker/program.h"
#include "unpacker/archive_copy.h"

namespace {

using peelarc::CopyEnd;

constexpr std::uint8_t WHOLE_MODE = 1;  // control bit: copy everything, as without -e

long line_of(const std::uint8_t* input, std::size_t offset) {
  long line = 1;
  for (std::size_t i = 0; i < offset; ++i) line += input[i] == '\n';
  return line;
}

// Undoes write_escaped; a malformed escape is a finding.
std::string unescaped(const std::string& shown) {
  std::string bytes;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      bytes += shown[i];
      continue;
    }
    FUZZ_CHECK(i + 1 < shown.size());
    if (shown[i + 1] == '\\') {
      bytes += '\\';
      ++i;
      continue;
    }
    FUZZ_CHECK(i + 3 < shown.size());
    int value = 0;
    for (int d = 1; d <= 3; ++d) {
      FUZZ_CHECK(shown[i + d] >= '0' && shown[i + d] <= '7');
      value = value * 8 + (shown[i + d] - '0');
    }
    FUZZ_CHECK(value < 0x20 || value >= 0x7f);  // printable bytes are never escaped
    bytes += static_cast<char>(value);
    i += 3;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t control = data[0];
  const std::size_t split_room = data[3] % 8;
  if (size < 4 + split_room) return 0;
  const std::string split(reinterpret_cast<const char*>(data) + 4,
                          strnlen(reinterpret_cast<const char*>(data) + 4, split_room));
  const std::uint8_t* input = data + 4 + split_room;
  const std::size_t input_size = size - 4 - split_room;
  peelarc::ProgramSettings settings;
  settings.split_mode = control & WHOLE_MODE ? 0 : 1;
  settings.split_string = split.c_str();
  settings.split_length = split.size();

  std::FILE* listed_in = fuzzsupport::open_reader(input, input_size);
  std::FILE* copied_in = fuzzsupport::open_reader(input, input_size);
  peelarc::ListingPlace place;
  // Each archive starts a little after the end of the one before, as when
  // the search skips text between them.
  std::size_t start = input_size ? (data[1] | data[2] << 8) % input_size : 0;
  for (int archive = 0; archive < 64 && start < input_size; ++archive) {
    fuzzsupport::Sink out_sink, shell_sink;
    out_sink.budget = shell_sink.budget = SIZE_MAX;
    std::FILE* out = fuzzsupport::open_writer(out_sink);
    std::FILE* shell = fuzzsupport::open_writer(shell_sink);
    std::fseek(listed_in, static_cast<long>(start), SEEK_SET);
    std::fseek(copied_in, static_cast<long>(start), SEEK_SET);
    const CopyEnd end = peelarc::list_archive(listed_in, place, out, settings);
    FUZZ_CHECK(peelarc::copy_archive(copied_in, shell, settings) == end);
    std::fclose(out);
    std::fclose(shell);
    const long stop = std::ftell(copied_in);
    FUZZ_CHECK(std::ftell(listed_in) == stop);
    FUZZ_CHECK(place.position == stop);
    const std::string& copied = shell_sink.bytes;
    FUZZ_CHECK(copied == std::string(reinterpret_cast<const char*>(input) + start, stop - start));

    const std::string& line = out_sink.bytes;
    FUZZ_CHECK(!line.empty() && line.back() == '\n');
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
      FUZZ_CHECK(line[i] >= 0x20 && line[i] < 0x7f);
    long first = 0, last = 0;
    int consumed = 0;
    FUZZ_CHECK(std::sscanf(line.c_str(), "  %ld-%ld %n", &first, &last, &consumed) == 2 && consumed > 0);
    FUZZ_CHECK(line.compare(0, 2, "  ") == 0);
    FUZZ_CHECK(first == line_of(input, start));
    FUZZ_CHECK(last == line_of(input, static_cast<std::size_t>(stop) - 1));
    // sscanf's %n also skips the first line's own leading blanks; count from the one blank.
    const std::size_t text_at = line.find(' ', 2) + 1;
    std::string shown = line.substr(text_at, line.size() - 1 - text_at);
    const std::size_t feed = copied.find('\n');
    const std::string first_line = copied.substr(0, feed);
    const bool cut = first_line.size() > peelarc::FIRST_LINE_SHOWN;
    if (cut) {
      FUZZ_CHECK(shown.size() >= 3 && shown.compare(shown.size() - 3, 3, "...") == 0);
      shown.resize(shown.size() - 3);
    }
    FUZZ_CHECK(unescaped(shown) == first_line.substr(0, peelarc::FIRST_LINE_SHOWN));
    if (end != CopyEnd::SPLIT_LINE) break;
    start = static_cast<std::size_t>(stop) + input[static_cast<std::size_t>(stop) - 1] % 4;
  }
  std::fclose(listed_in);
  std::fclose(copied_in);
  return 0;
}

// The copy of archives into their shells, with an arbitrary split string
// and the shell replaced by a stream in memory, so nothing is executed.
// Copying one archive after another must hand over every byte once, in
// order, and split exactly after the first line piece that begins with
// the split string; a shell that has gone, or a failing input, must not
// change what was read.

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "unpacker/program.h"
#include "unpacker/archive_copy.h"

namespace {

using peelarc::CopyEnd;

// Control bytes at the front of the input.
constexpr std::uint8_t WHOLE_MODE = 1;    // copy everything, as without -e
constexpr std::uint8_t READ_FAILS = 2;    // the input fails at an offset taken from the next two bytes

struct Copy {
  CopyEnd end;
  long position;  // of the input after the copy
  std::string shell_got;
};

std::vector<Copy> copy_every_archive(const std::uint8_t* input, std::size_t size, long fail_at, bool shell_gone,
                                     const peelarc::ProgramSettings& settings) {
  std::vector<Copy> copies;
  std::FILE* in = fuzzsupport::open_reader(input, size, fail_at);
  for (;;) {
    fuzzsupport::Sink sink;
    sink.budget = SIZE_MAX;
    sink.refuse_all = shell_gone;
    std::FILE* shell = fuzzsupport::open_writer(sink);
    const CopyEnd end = peelarc::copy_archive(in, shell, settings);
    std::fclose(shell);
    copies.push_back({end, std::ftell(in), sink.bytes});
    if (end != CopyEnd::SPLIT_LINE) break;
    // Every split line is at least one byte, so this ends.
    FUZZ_CHECK(copies.size() <= size);
  }
  std::fclose(in);
  return copies;
}

// The end of the line piece that begins at p: through its line feed, at
// most SPLIT_LINE_BUFFER - 1 bytes, or to the end.
std::size_t piece_end(const std::uint8_t* input, std::size_t size, std::size_t p) {
  std::size_t length = 0;
  while (p + length < size && length < peelarc::SPLIT_LINE_BUFFER - 1)
    if (input[p + length++] == '\n') break;
  return p + length;
}

bool is_split_piece(const std::uint8_t* input, std::size_t p, std::size_t end, const std::string& split) {
  return end - p >= split.size() && std::memcmp(input + p, split.data(), split.size()) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t control = data[0];
  const std::size_t split_room = data[3] % 16;
  if (size < 4 + split_room) return 0;
  const std::string split(reinterpret_cast<const char*>(data) + 4,
                          strnlen(reinterpret_cast<const char*>(data) + 4, split_room));
  const std::uint8_t* input = data + 4 + split_room;
  const std::size_t input_size = size - 4 - split_room;
  const long fail_at =
      control & READ_FAILS ? static_cast<long>((data[1] << 8 | data[2]) % (input_size + 1)) : -1;

  peelarc::ProgramSettings settings;
  settings.split_mode = control & WHOLE_MODE ? 0 : 1;
  settings.split_string = split.c_str();
  settings.split_length = split.size();

  const std::vector<Copy> copies = copy_every_archive(input, input_size, fail_at, false, settings);
  const std::size_t readable = fail_at >= 0 ? static_cast<std::size_t>(fail_at) : input_size;

  // Walk the pieces from the start: each archive must end where the
  // reference says, and everything handed over is the input, in order.
  std::size_t p = 0;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const Copy& copy = copies[i];
    const std::size_t begin = p;
    if (settings.split_mode) {
      bool split_found = false;
      while (p < input_size) {
        const std::size_t end = piece_end(input, input_size, p);
        // Past a failing offset a piece is only handed over when its line
        // feed or its full length ended it before the failing read.
        const bool complete = input[end - 1] == '\n' || end - p == peelarc::SPLIT_LINE_BUFFER - 1;
        if (fail_at >= 0 && (end > readable || !complete)) break;
        split_found = is_split_piece(input, p, end, split);
        p = end;
        if (split_found) break;
      }
      const CopyEnd expected = split_found  ? CopyEnd::SPLIT_LINE
                               : fail_at >= 0 ? CopyEnd::READ_ERROR
                                              : CopyEnd::END_OF_INPUT;
      FUZZ_CHECK(copy.end == expected);
    } else {
      // Whole mode hands over every byte that could be read; the input's
      // end is never reached when a read fails first.
      p = readable;
      FUZZ_CHECK(copy.end == (fail_at >= 0 ? CopyEnd::READ_ERROR : CopyEnd::END_OF_INPUT));
    }
    FUZZ_CHECK(copy.shell_got == std::string(reinterpret_cast<const char*>(input) + begin, p - begin));
    if (copy.end == CopyEnd::SPLIT_LINE) FUZZ_CHECK(copy.position == static_cast<long>(p));
  }
  if (fail_at < 0) FUZZ_CHECK(p == input_size);

  // A shell that has gone reads nothing. Split mode reads the input just
  // the same, to find the next archive; whole mode stops at the first
  // block that the shell did not take, unless the input failed first.
  const std::vector<Copy> unheard = copy_every_archive(input, input_size, fail_at, true, settings);
  FUZZ_CHECK(unheard.size() == copies.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    if (settings.split_mode || readable == 0)
      FUZZ_CHECK(unheard[i].end == copies[i].end);
    else
      FUZZ_CHECK(unheard[i].end == CopyEnd::SHELL_GONE || unheard[i].end == CopyEnd::READ_ERROR);
    FUZZ_CHECK(unheard[i].shell_got.empty());
    if (copies[i].end == CopyEnd::SPLIT_LINE) FUZZ_CHECK(unheard[i].position == copies[i].position);
  }
  return 0;
}

#pragma once

// What every fuzz target shares: stdio streams over memory, so that the
// programs' own stream code runs without files or processes, the pieces
// an input is cut into, pipes fed in those pieces, what may be shown on a
// terminal, and a check that stops the run on a broken invariant.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// A broken invariant is a finding: say which, and abort so that the
// fuzzer keeps the input that caused it.
#define FUZZ_CHECK(condition)                                                                \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (0)

namespace fuzzsupport {

// A read-only, seekable stream over bytes that the caller keeps alive.
// With fail_at set, reading at or past that offset fails with EIO, as a
// disk or pipe error would.
std::FILE* open_reader(const std::uint8_t* data, std::size_t size, long fail_at = -1);

// What a stream opened by open_writer has been given.
struct Sink {
  std::string bytes;           // everything accepted, in order
  std::size_t budget = 1 << 20;  // bytes accepted before writes fail with ENOSPC
  bool refuse_all = false;     // every write fails with EPIPE, as into a reader that has gone
};

// A write-only stream that appends to sink. The sink must outlive it.
std::FILE* open_writer(Sink& sink);

// Splits bytes at NUL into pieces, at most max_pieces (the last keeps the rest).
// An empty input gives no pieces.
template <typename Visit>
void for_each_nul_piece(const std::uint8_t* data, std::size_t size, std::size_t max_pieces, Visit visit) {
  std::size_t begin = 0, pieces = 0;
  while (begin < size) {
    std::size_t end = begin;
    if (++pieces < max_pieces)
      while (end < size && data[end] != 0) ++end;
    else
      end = size;
    visit(reinterpret_cast<const char*>(data) + begin, end - begin);
    begin = end + 1;
  }
}

// Sizes of the pieces a text is cut into, as the fuzzer chose them: taken
// in turn and over again until the text is used up. On the first round a
// 0 is an empty piece (a block with nothing in it); on later rounds it is
// the rest of the text, so that every round after the first moves on.
struct Cutter {
  const std::uint8_t* sizes = nullptr;
  std::size_t count = 0;
  std::size_t taken = 0;
  // The next piece's size, at most left.
  std::size_t next(std::size_t left);
};

// Takes a count byte (below most) and that many sizes from the front of
// data, moving data and size past them; false when data is too short.
bool take_cutter(const std::uint8_t*& data, std::size_t& size, std::size_t most, Cutter& cutter);

// True when text is safe to show on a terminal as it is: no control byte
// but newline and tab, no DEL, and, with utf8, valid UTF-8 holding no C1
// control (U+0080..U+009F), or, without, no byte 0x80..0x9F.
bool shown_safely(const std::string& text, bool utf8);

// Sets LC_CTYPE to C.UTF-8 or to C; a machine without C.UTF-8 is a finding,
// since half of what the target checks would go unchecked.
void use_locale(bool utf8);

// Everything a file holds, from its start, whatever its offset.
std::string file_contents(int fd);

// Writes size bytes into the pipe whose ends are write_end and read_end,
// then waits until its reader has taken them all, so that each of the
// reader's reads sees one write, whole up to PIPE_BUF bytes (the rest of
// it, where a read takes less): pieces cut where the fuzzer chose. False
// once the pipe has lost its reader (a write fails with EPIPE, or read_end
// is no longer a pipe): a reader that gives up stops its writer.
bool write_and_wait_drained(int write_end, int read_end, const char* bytes, std::size_t size);

// Runs convert(in_fd, out_fd) from a file in memory holding text into
// another, and gives what it wrote; convert tells whether it succeeded.
template <typename Convert>
std::string through_memory_files(const std::string& text, Convert convert) {
  const int in = memfd_create("fuzz-in", 0), out = memfd_create("fuzz-out", 0);
  FUZZ_CHECK(in >= 0 && out >= 0);
  FUZZ_CHECK(write(in, text.data(), text.size()) == static_cast<ssize_t>(text.size()));
  FUZZ_CHECK(lseek(in, 0, SEEK_SET) == 0);
  FUZZ_CHECK(convert(in, out));
  const off_t length = lseek(out, 0, SEEK_CUR);
  std::string converted(static_cast<std::size_t>(length), '\0');
  FUZZ_CHECK(pread(out, converted.data(), converted.size(), 0) == length);
  close(in);
  close(out);
  return converted;
}

}  // namespace fuzzsupport

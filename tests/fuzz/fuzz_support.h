#pragma once

// What every fuzz target shares: stdio streams over memory, so that the
// programs' own stream code runs without files or processes, and a check
// that stops the run on a broken invariant.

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

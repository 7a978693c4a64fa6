#include "line_endings/filter.h"

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "common/output_check.h"

namespace line_endings {

std::size_t write_unit() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 && static_cast<std::size_t>(page) <= CARRY_ROOM ? static_cast<std::size_t>(page) : CARRY_ROOM;
}

namespace {

// The converted bytes on their way out: whole units are written, the rest
// waits just in front of the next block.
struct Output {
  int fd;
  char* block;  // where the next block is converted
  std::size_t unit;
  std::size_t carried;  // bytes waiting just before block

  // Writes the whole units of the carried bytes and the made bytes just
  // converted into block, and carries the rest. False with errno set when
  // a write fails.
  bool put(std::size_t made) {
    const std::size_t total = carried + made;
    const std::size_t whole = total - total % unit;
    char* const start = block - carried;
    if (!arcwares::write_all(fd, start, whole)) return false;
    carried = total - whole;
    std::memmove(block - carried, start + whole, carried);
    return true;
  }
  bool flush() { return arcwares::write_all(fd, block - carried, carried); }
};

// Where a conversion goes back to when the pages of its mapped window are
// gone because the file shrank under it.
sigjmp_buf lost_pages;
volatile std::sig_atomic_t window_in_use = 0;

void on_lost_pages(int signal) {
  if (window_in_use != 0) siglongjmp(lost_pages, 1);
  // Not a mapped window's fault: end as the program would without this
  // handler, once the faulting access runs again.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(signal, &standard, nullptr);
}

// Converts the regular file in_fd from its offset to its end, piece by
// piece straight from its mapped pages, and leaves the offset after the
// last piece whose output was kept, so that the read loop goes on from
// there: with what the file gained meanwhile, or with nothing. Gives false
// only when a write failed, with errno set.
bool convert_mapped(int in_fd, Output& out, std::size_t piece_size, BlockConversion convert,
                    const MappedInput& mapped) {
  struct stat status {};
  if (::fstat(in_fd, &status) != 0 || !S_ISREG(status.st_mode)) return true;
  const off_t start = ::lseek(in_fd, 0, SEEK_CUR);
  if (start < 0 || start >= status.st_size) return true;
  const auto page = static_cast<off_t>(::sysconf(_SC_PAGESIZE));
  struct sigaction catch_lost {}, before {};
  catch_lost.sa_handler = on_lost_pages;
  sigemptyset(&catch_lost.sa_mask);
  if (::sigaction(SIGBUS, &catch_lost, &before) != 0) return true;

  // Read again after a jump back from on_lost_pages, hence volatile.
  volatile off_t kept_to = start;
  char* volatile window = nullptr;
  volatile std::size_t window_length = 0;
  volatile int write_errnum = 0;
  if (sigsetjmp(lost_pages, 1) == 0) {
    bool more = true;
    while (more && ::fstat(in_fd, &status) == 0 && kept_to < status.st_size) {
      const off_t at = kept_to;
      const off_t base = at - at % page;
      const auto length = static_cast<std::size_t>(std::min<off_t>(static_cast<off_t>(mapped.window), status.st_size - base));
      void* const map = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, in_fd, base);
      if (map == MAP_FAILED) break;
      ::madvise(map, length, MADV_SEQUENTIAL);
      window = static_cast<char*>(map);
      window_length = length;
      window_in_use = 1;
      for (off_t piece = at; more && piece < base + static_cast<off_t>(length);) {
        if (mapped.before_piece != nullptr) mapped.before_piece(in_fd, piece, mapped.context);
        const auto size = std::min<std::size_t>(piece_size, static_cast<std::size_t>(base + static_cast<off_t>(length) - piece));
        const std::size_t made = convert(window + (piece - base), size, out.block);
        // Past a shrunken file's new end the rest of its last page reads as
        // zeros rather than faulting: such a piece must not be kept.
        if (::fstat(in_fd, &status) != 0 || status.st_size < piece + static_cast<off_t>(size)) {
          more = false;
        } else if (!out.put(made)) {
          write_errnum = errno;
          more = false;
        } else {
          piece += static_cast<off_t>(size);
          kept_to = piece;
        }
      }
      window_in_use = 0;
      ::munmap(window, window_length);
      window = nullptr;
    }
  }
  window_in_use = 0;
  if (window != nullptr) ::munmap(window, window_length);
  ::sigaction(SIGBUS, &before, nullptr);
  ::lseek(in_fd, kept_to, SEEK_SET);
  errno = write_errnum;
  return write_errnum == 0;
}

}  // namespace

FilterResult convert_stream(int in_fd, int out_fd, char* input, std::size_t input_size, char* output,
                            BlockConversion convert, MappedInput mapped) {
  Output out{out_fd, output, write_unit(), 0};
  if (mapped.window != 0 && !convert_mapped(in_fd, out, input_size, convert, mapped)) {
    return {FilterStatus::write_failed, errno};
  }
  for (;;) {
    const ssize_t got = arcwares::read_retrying(in_fd, input, input_size);
    if (got <= 0) {
      const int read_errnum = got < 0 ? errno : 0;
      if (!out.flush()) return {FilterStatus::write_failed, errno};
      if (got < 0) return {FilterStatus::read_failed, read_errnum};
      return {FilterStatus::done, 0};
    }
    if (!out.put(convert(input, static_cast<std::size_t>(got), output))) return {FilterStatus::write_failed, errno};
  }
}

bool wants_usage(int argc, char* const argv[]) { return argc > 1 && argv[1][0] == '-'; }

int finish_filter(const char* program, FilterResult result) {
  switch (result.status) {
    case FilterStatus::write_failed:
      return arcwares::report_write_error(program, result.errnum);
    case FilterStatus::read_failed:
      std::fprintf(stderr, "%s: read error: %s\n", program, std::strerror(result.errnum));
      std::fflush(stderr);
      return arcwares::finish_output(program, stdout, 1);
    case FilterStatus::done:
      break;
  }
  return arcwares::finish_output(program, stdout, 0);
}

}  // namespace line_endings

#include "line_endings/filter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "common/diagnostic.h"
#include "common/fd_io.h"
#include "common/output_check.h"

namespace line_endings {

std::size_t write_unit() {
  const long page = ::sysconf(_SC_PAGESIZE);
  return page > 0 && static_cast<std::size_t>(page) <= CARRY_ROOM ? static_cast<std::size_t>(page) : CARRY_ROOM;
}

FilterResult convert_stream(int in_fd, int out_fd, char* input, std::size_t input_size, char* output,
                            BlockConversion convert) {
  const std::size_t unit = write_unit();
  std::size_t carried = 0;  // bytes waiting just before output
  for (;;) {
    // A regular file, too, is read rather than mapped: bench/ shows faulting
    // its pages in and unmapping them costing as much as read's copy.
    const ssize_t got = arcwares::read_retrying(in_fd, input, input_size);
    if (got <= 0) {
      const int read_errnum = got < 0 ? errno : 0;
      if (!arcwares::write_all(out_fd, output - carried, carried)) return {FilterStatus::write_failed, errno};
      if (got < 0) return {FilterStatus::read_failed, read_errnum};
      return {FilterStatus::done, 0};
    }
    const std::size_t total = carried + convert(input, static_cast<std::size_t>(got), output);
    const std::size_t whole = total - total % unit;
    char* const start = output - carried;
    if (!arcwares::write_all(out_fd, start, whole)) return {FilterStatus::write_failed, errno};
    carried = total - whole;
    std::memmove(output - carried, start + whole, carried);
  }
}

bool wants_usage(int argc, char* const argv[]) { return argc > 1 && argv[1][0] == '-'; }

int finish_filter(const char* program, FilterResult result) {
  switch (result.status) {
    case FilterStatus::write_failed:
      return arcwares::report_write_error(program, result.errnum);
    case FilterStatus::read_failed:
      arcwares::report(program, result.errnum, "read error");
      return arcwares::finish_output(program, stdout, 1);
    case FilterStatus::done:
      break;
  }
  return arcwares::finish_output(program, stdout, 0);
}

}  // namespace line_endings

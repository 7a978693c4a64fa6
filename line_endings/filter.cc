// What crstrip and crplus share around their conversion: the write unit,
// the stream loop's set-up, the usage test and the exit status.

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

FilterResult convert_stream(int in_fd, int out_fd, const StreamBlocks& blocks, BlockConversion convert) {
  // A regular file, too, is read rather than mapped: bench/ shows faulting
  // its pages in and unmapping them costing as much as read's copy.
  BlockPipeline pipeline(blocks, convert, write_unit());
  return pipeline.run(in_fd, out_fd);
}

bool wants_usage(int argc, char* const argv[]) { return argc > 1 && argv[1][0] == '-'; }

int finish_filter(const char* program, FilterResult result) {
  switch (result.status) {
    case FilterStatus::WRITE_FAILED:
      return arcwares::report_write_error(program, result.errnum);
    case FilterStatus::READ_FAILED:
      arcwares::report(program, result.errnum, "read error");
      return arcwares::finish_output(program, stdout, 1);
    case FilterStatus::DONE:
      break;
  }
  return arcwares::finish_output(program, stdout, 0);
}

}  // namespace line_endings

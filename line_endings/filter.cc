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
  const std::size_t unit = write_unit();
  BlockWriter writer(out_fd);
  unsigned turn = 0;              // the blocks in use
  const char* carry = nullptr;    // bytes of the last block that were not written
  std::size_t carried = 0;
  for (;;) {
    writer.wait_for_room();
    if (const int errnum = writer.error(); errnum != 0) return {FilterStatus::write_failed, errnum};
    char* const output = blocks.output[turn];
    if (carried > 0) std::memmove(output - carried, carry, carried);
    // A regular file, too, is read rather than mapped: bench/ shows faulting
    // its pages in and unmapping them costing as much as read's copy.
    const ssize_t got = arcwares::read_retrying(in_fd, blocks.input[turn], blocks.input_size);
    if (got <= 0) {
      const int read_errnum = got < 0 ? errno : 0;
      writer.finish_with(output - carried, carried);
      if (const int errnum = writer.error(); errnum != 0) return {FilterStatus::write_failed, errnum};
      if (got < 0) return {FilterStatus::read_failed, read_errnum};
      return {FilterStatus::done, 0};
    }
    const std::size_t total = carried + convert(blocks.input[turn], static_cast<std::size_t>(got), output);
    const std::size_t whole = total - total % unit;
    char* const start = output - carried;
    writer.hand_over(start, whole);
    carried = total - whole;
    carry = start + whole;
    // A block handed over stays untouched until written; one that gave no
    // whole unit is used again.
    if (whole > 0) turn = (turn + 1) % BlockWriter::BLOCKS;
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

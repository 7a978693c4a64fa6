#include "line_endings/filter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/fd_io.h"
#include "common/output_check.h"
#include "line_endings/crplus_block.h"
#include "line_endings/crstrip_block.h"

namespace line_endings {
namespace {

// Large enough that a file moves in few system calls, small enough to stay
// in the processor's cache between the read and the write.
constexpr std::size_t BLOCK_SIZE = 128 * 1024;

char input_block[BLOCK_SIZE];
char output_block[crplus_room(BLOCK_SIZE)];

}  // namespace

FilterResult crstrip_stream(int in_fd, int out_fd) {
  for (;;) {
    const ssize_t got = arcwares::read_retrying(in_fd, input_block, sizeof input_block);
    if (got < 0) return {FilterStatus::read_failed, errno};
    if (got == 0) return {FilterStatus::done, 0};
    const std::size_t kept = crstrip_block(input_block, static_cast<std::size_t>(got));
    if (!arcwares::write_all(out_fd, input_block, kept)) return {FilterStatus::write_failed, errno};
  }
}

FilterResult crplus_stream(int in_fd, int out_fd) {
  for (;;) {
    const ssize_t got = arcwares::read_retrying(in_fd, input_block, sizeof input_block);
    if (got < 0) return {FilterStatus::read_failed, errno};
    if (got == 0) return {FilterStatus::done, 0};
    const std::size_t made = crplus_block(input_block, static_cast<std::size_t>(got), output_block);
    if (!arcwares::write_all(out_fd, output_block, made)) return {FilterStatus::write_failed, errno};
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

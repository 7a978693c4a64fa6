#include "line_endings/filter.h"

#include <cerrno>

#include "common/fd_io.h"
#include "line_endings/crplus_block.h"

namespace line_endings {
namespace {

// Large enough that a file moves in few system calls, small enough to stay
// in the processor's cache between the read and the write.
constexpr std::size_t BLOCK_SIZE = 128 * 1024;

char input_block[BLOCK_SIZE];
char output_block[crplus_room(BLOCK_SIZE)];

}  // namespace

FilterResult crplus_stream(int in_fd, int out_fd) {
  for (;;) {
    const ssize_t got = arcwares::read_retrying(in_fd, input_block, sizeof input_block);
    if (got < 0) return {FilterStatus::read_failed, errno};
    if (got == 0) return {FilterStatus::done, 0};
    const std::size_t made = crplus_block(input_block, static_cast<std::size_t>(got), output_block);
    if (!arcwares::write_all(out_fd, output_block, made)) return {FilterStatus::write_failed, errno};
  }
}

}  // namespace line_endings

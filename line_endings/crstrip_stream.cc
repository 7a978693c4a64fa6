#include "line_endings/filter.h"

#include <cerrno>

#include "common/fd_io.h"
#include "line_endings/crstrip_block.h"

namespace line_endings {
namespace {

// Large enough that a file moves in few system calls, small enough to stay
// in the processor's cache between the read and the write.
constexpr std::size_t BLOCK_SIZE = 128 * 1024;

// Converted where it was read: the kept bytes close up at its front.
char block[BLOCK_SIZE];

}  // namespace

FilterResult crstrip_stream(int in_fd, int out_fd) {
  for (;;) {
    const ssize_t got = arcwares::read_retrying(in_fd, block, sizeof block);
    if (got < 0) return {FilterStatus::read_failed, errno};
    if (got == 0) return {FilterStatus::done, 0};
    const std::size_t kept = crstrip_block(block, static_cast<std::size_t>(got));
    if (!arcwares::write_all(out_fd, block, kept)) return {FilterStatus::write_failed, errno};
  }
}

}  // namespace line_endings

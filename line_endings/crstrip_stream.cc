#include "line_endings/filter.h"

#include "line_endings/crstrip_block.h"

namespace line_endings {
namespace {

// Converted where it was read, the kept bytes closing up at its front;
// the bytes carried over from the block before wait just in front of it.
alignas(CARRY_ROOM) char buffer[CARRY_ROOM + BLOCK_SIZE];

std::size_t strip_in_place(char* in, std::size_t size, char*) { return crstrip_block(in, size); }

}  // namespace

FilterResult crstrip_stream(int in_fd, int out_fd) {
  char* const block = buffer + CARRY_ROOM;
  return convert_stream(in_fd, out_fd, block, BLOCK_SIZE, block, strip_in_place);
}

}  // namespace line_endings

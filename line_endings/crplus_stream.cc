#include "line_endings/filter.h"

#include "line_endings/crplus_block.h"

namespace line_endings {
namespace {

alignas(CARRY_ROOM) char input_block[BLOCK_SIZE];
// The bytes carried over from the block before wait just in front of the
// converted block.
alignas(CARRY_ROOM) char output_buffer[CARRY_ROOM + crplus_room(BLOCK_SIZE)];

std::size_t plus(char* in, std::size_t size, char* out) { return crplus_block(in, size, out); }

}  // namespace

FilterResult crplus_stream(int in_fd, int out_fd) {
  return convert_stream(in_fd, out_fd, input_block, BLOCK_SIZE, output_buffer + CARRY_ROOM, plus);
}

}  // namespace line_endings

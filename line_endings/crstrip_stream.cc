// crstrip's stream: its slots' blocks, each converted in place, and the
// stream loop run over them.

#include "line_endings/filter.h"

#include "line_endings/crstrip_block.h"

namespace line_endings {
namespace {

// Each block is converted where it was read, the kept bytes closing up at
// its front; the bytes carried over from the block before wait just in
// front of it. Only the first two are touched by a short input.
constexpr std::size_t SPAN = CARRY_ROOM + BLOCK_SIZE;
alignas(CARRY_ROOM) char buffer[SLOTS][SPAN];

std::size_t strip_in_place(char* in, std::size_t size, char*) { return crstrip_block(in, size); }

}  // namespace

FilterResult crstrip_stream(int in_fd, int out_fd) {
  StreamBlocks blocks{};
  for (unsigned k = 0; k < SLOTS; ++k) blocks.input[k] = blocks.output[k] = buffer[k] + CARRY_ROOM;
  blocks.input_size = BLOCK_SIZE;
  return convert_stream(in_fd, out_fd, blocks, strip_in_place);
}

}  // namespace line_endings

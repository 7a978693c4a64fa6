// crplus's stream: its slots' input blocks and the twice as large output
// blocks they are converted into, and the stream loop run over them.

#include "line_endings/filter.h"

#include "line_endings/crplus_block.h"

namespace line_endings {
namespace {

// Each slot's block is converted into its own output block while others
// are read; the bytes carried over from the block before wait just in
// front of each converted block. Only the first two slots are touched by
// a short input.
alignas(CARRY_ROOM) char input_block[SLOTS][BLOCK_SIZE];
alignas(CARRY_ROOM) char output_buffer[SLOTS][CARRY_ROOM + crplus_room(BLOCK_SIZE)];

std::size_t plus(char* in, std::size_t size, char* out) { return crplus_block(in, size, out); }

}  // namespace

FilterResult crplus_stream(int in_fd, int out_fd) {
  StreamBlocks blocks{};
  for (unsigned k = 0; k < SLOTS; ++k) {
    blocks.input[k] = input_block[k];
    blocks.output[k] = output_buffer[k] + CARRY_ROOM;
  }
  blocks.input_size = BLOCK_SIZE;
  return convert_stream(in_fd, out_fd, blocks, plus);
}

}  // namespace line_endings

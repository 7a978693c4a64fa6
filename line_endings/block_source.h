#pragma once

// Where a long stream's blocks come from, chosen once before its threads
// start: read in turn by the thread that feeds the ring, or, from a
// regular file, each read by the converter that takes it, at the block's
// own offset, so that the copies out of the page cache run side by side.
// The source also says what follows each block: the file read at offsets
// is read so up to its first short block, after which plain reads go on
// from where that block ends, as they would for a file that is growing.

#include <cstddef>
#include <sys/types.h>

#include "line_endings/slot_ring.h"

namespace line_endings {

enum class SourceWay { IN_TURN, AT_OFFSETS };

struct BlockSource {
  SourceWay way;
  int fd;
  std::size_t block_size;
  // AT_OFFSETS: the first block read at an offset, and that offset.
  unsigned long long first;
  off_t base;
};

// What comes after a block, by its source's rule.
enum class Following {
  NEXT_BLOCK,     // the block after it, from the same source
  END_OF_STREAM,  // nothing: this block holds nothing, its read ended the input or failed
  PLAIN_READS,    // the first short block read at an offset: plain reads go on after it
};

// The source that reads fd in turn, block_size bytes a read.
BlockSource reads_in_turn(int fd, std::size_t block_size);

// Chooses how the blocks from the seq-th on are read, the block before
// having given `got` bytes: at their offsets where in_fd is a regular file
// read in whole blocks so far and out_fd is neither a pipe nor a socket,
// else in turn.
BlockSource choose_block_source(int in_fd, int out_fd, std::size_t block_size, unsigned long long seq,
                                std::size_t got);

// True when the converter that takes the seq-th block reads it, rather
// than the thread that feeds it in.
bool read_by_converter(const BlockSource& source, unsigned long long seq);

// Reads the stream's block.seq-th block into `into` (block_size bytes of
// room), setting block.bytes_in and, for a failed read, block.errnum.
void read_block(const BlockSource& source, Slot& block, char* into);

// What follows the block, read from the source.
Following following(const BlockSource& source, const Slot& block);

// Puts the offset after `last`, the first short block read at an offset,
// for the plain reads that follow it. Gives the system error, else 0.
int resume_plain_reads(const BlockSource& source, const Slot& last);

// After a failed write: leaves the offset where plain reads would have
// left it, after the blocks read, those before the first_untaken-th.
void leave_offset_after(const BlockSource& source, unsigned long long first_untaken);

}  // namespace line_endings

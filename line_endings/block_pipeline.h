#pragma once

// The stream loop of crstrip and crplus: reads a stream in blocks,
// converts each and writes the results in order, in turn for a short
// input and through a ring of slots worked by threads for a long one.

#include <cstddef>
#include <pthread.h>

#include "line_endings/block_source.h"
#include "line_endings/slot_ring.h"

namespace line_endings {

// How a conversion of one input stream ended.
enum class FilterStatus { DONE, READ_FAILED, WRITE_FAILED };

struct FilterResult {
  FilterStatus status;
  int errnum;  // the system error of a failed read or write, else 0
};

// Turns in[0, size) into out and gives the number of bytes made; in and
// out may be the same block. The result depends on the block alone, so
// that blocks can be converted in any order.
using BlockConversion = std::size_t (*)(char* in, std::size_t size, char* out);

// Room kept in front of each converted block for the bytes carried over
// from the block before: enough for less than a page on any Linux page size.
constexpr std::size_t CARRY_ROOM = 65536;

// The blocks of each slot: the block to read into and the block to
// convert into, each output block with CARRY_ROOM bytes free in front of
// it. An input block may be its own output block (a conversion in place).
struct StreamBlocks {
  char* input[SLOTS];
  char* output[SLOTS];
  std::size_t input_size;
};

// Reads in_fd in blocks, converts each, and writes the results to out_fd
// in whole units of `unit` bytes (at most CARRY_ROOM), the bytes after the
// last whole unit carried in front of the next block; the last write
// takes what is left.
//
// The first block is read, converted and written in the caller's thread,
// and so is the second if it is the end: a short input starts no thread.
// From there on helper threads convert blocks beside the caller's, so
// that a long stream costs about what its reads or its writes cost,
// whichever is more, rather than the sum of reading, converting and
// writing. Where the blocks come from is a BlockSource chosen once. From
// a regular file each converter reads the block it took at its offset,
// and the caller's thread writes the blocks in order; such a file is read
// so up to its first short block, and plain reads go on from there in
// turn, which leave the offset where reading ended, as they do for every
// input. From anything else the caller's thread reads in turn and one
// more thread writes. Either way the caller's thread converts a block
// itself where it would otherwise wait while no helper has taken that
// block up, so that helpers the machine gives no processor cost no more
// than the one-thread way. Helpers are as many as the processors this
// process may run on can run beside it, and no more than pay where the
// stream goes. Where no other processor can run a thread, or the threads
// cannot start, everything goes on in turn.
//
// What was converted is written before a failed read is reported; a failed
// write wins over a failed read, and stops the reading. Nothing is written
// after a write has failed.
class BlockPipeline {
 public:
  // The most helper threads a stream starts.
  static constexpr unsigned MOST_HELPERS = 2;

  // processors: those this process may run on, 0 to ask the system
  // (processors_to_run); a test gives its own.
  BlockPipeline(const StreamBlocks& blocks, BlockConversion convert, std::size_t unit, unsigned processors = 0)
      : blocks_(blocks), convert_(convert), unit_(unit), processors_(processors) {}
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // Runs the whole stream; every thread has ended when it returns.
  FilterResult run(int in_fd, int out_fd);

 private:
  // The block from which threads may take over: the second.
  static constexpr unsigned long long FIRST_THREADED = 1;

  // What the stage that writes keeps: where to, and the bytes waiting in
  // front of the next slot's output block.
  struct Emitter {
    int out_fd;
    std::size_t carried;
  };

  // Where a stage leaves the stream: ended, or going on from `next`, a
  // block read in turn and not yet converted.
  struct Standing {
    bool ended;
    FilterResult result;
    Slot next;
  };

  // How the writer stopped: at `last`, the block it stopped on, with the
  // error of a refused write, and the bytes it carried.
  struct WriterEnd {
    Slot last;
    int write_errnum;
    std::size_t carried;
  };

  static unsigned slot(unsigned long long seq) { return static_cast<unsigned>(seq % SLOTS); }

  // Converts, writes and reads on in the caller's thread from `block`
  // (read already) until the stream ends or the stop-th block is read.
  Standing in_turn(Slot block, unsigned long long stop);
  // Starts `helpers` converters, and the writer where asked; false, with
  // none left running, when one cannot start.
  bool start(unsigned helpers, bool with_writer);
  // Feeds the ring from `first`, read in turn already: reads on in turn
  // until the input ends or the writer stops, converting what no helper
  // has taken where there is no room.
  void feed(Slot first);
  // Waits for the threads to end and takes the stream back from where
  // the writer stopped.
  Standing drain();
  void join_threads();

  // Converts the bytes read into the block's slot, setting bytes_made.
  void convert_block(Slot& block) const;
  // A converter's part of a block it has taken: reads it, where the
  // source leaves that to the converter, and converts it.
  void take_up(Slot& block) const;
  // Takes up a block and hands it back to the ring converted.
  void finish_block(Slot& block);
  // Writes the whole units of the block's output with the bytes carried
  // in front of it, and carries the rest in front of the next slot's.
  // Gives the system error of a refused write, else 0.
  int emit(Emitter& emitter, const Slot& block) const;
  // Writes what is still carried in front of the seq-th slot, which no
  // block was read into: the stream's last bytes.
  int emit_last(Emitter& emitter, unsigned long long seq) const;

  static void* converter_main(void* pipeline);
  void convert_blocks();
  static void* writer_main(void* pipeline);
  // The writer's loop: writes the blocks in order until the stream ends
  // or a write fails.
  void write_blocks();
  // A converter's loop where there is no writer: takes the earliest block
  // not taken, reads and converts it, waits until the blocks before it
  // are written and writes it, until the stream ends or a write fails.
  void convert_and_write();
  // The stream's writing has ended at end.last: stops the ring and keeps
  // how it ended for drain.
  void end_writing(const WriterEnd& end);

  const StreamBlocks blocks_;
  const BlockConversion convert_;
  const std::size_t unit_;
  const unsigned processors_;
  int in_fd_ = -1;
  // The caller's thread's. While the threads run it is left as it was at
  // their start, the writer (the caller's thread too) working on a copy
  // of its own.
  Emitter emitter_{};
  // Set before the threads start, then only read.
  BlockSource source_{};

  SlotRing ring_{FIRST_THREADED};
  // Written by the writer as it ends, read once it has; both under end_lock_.
  WriterEnd writer_end_{};
  pthread_mutex_t end_lock_ = PTHREAD_MUTEX_INITIALIZER;

  pthread_t converters_[MOST_HELPERS] = {};
  unsigned converters_started_ = 0;
  pthread_t writer_{};
  bool writer_started_ = false;
};

}  // namespace line_endings

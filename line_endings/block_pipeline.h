#pragma once

#include <cstddef>
#include <pthread.h>
#include <sys/types.h>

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
// From there on CONVERTERS threads convert the blocks and one more writes
// them in order, so that a long stream costs about what its reads or its
// writes cost, whichever is more, rather than the sum of reading,
// converting and writing. The caller reads a pipe or a terminal on its
// own; a regular file each converter reads itself, at the offset of the
// block it took, so that the copies out of the page cache run side by side
// too. The file is then read up to the first short block; the stream goes
// on from there with plain reads, which leave the offset where reading
// ended, as they do for every input.
//
// What was converted is written before a failed read is reported; a failed
// write wins over a failed read, and stops the reading. Nothing is written
// after a write has failed.
class BlockPipeline {
 public:
  static constexpr unsigned CONVERTERS = 4;

  BlockPipeline(const StreamBlocks& blocks, BlockConversion convert, std::size_t unit)
      : blocks_(blocks), convert_(convert), unit_(unit) {}
  BlockPipeline(const BlockPipeline&) = delete;
  BlockPipeline& operator=(const BlockPipeline&) = delete;

  // Runs the whole stream; every thread has ended when it returns.
  FilterResult run(int in_fd, int out_fd);

 private:
  // The seq-th block read (from 0) and the blocks of its slot.
  unsigned slot(unsigned long long seq) const { return static_cast<unsigned>(seq % SLOTS); }
  // Writes the whole units of the seq-th block, made bytes long, with the
  // bytes carried in front of it, and carries the rest to the next slot.
  // Gives the system error of a refused write, else 0.
  int emit(unsigned long long seq, std::size_t made);
  // Writes what is still carried in front of the seq-th slot, which no
  // block was read into: the stream's last bytes.
  int emit_last(unsigned long long seq);

  // Reads from the seq-th block on, converting and writing in place.
  FilterResult run_alone(unsigned long long seq);
  // Hands the seq-th block, read with `got` bytes, to the threads and reads on.
  FilterResult run_alongside(unsigned long long seq, std::size_t got);
  // Makes the output, where it is a pipe, hold a whole block.
  void make_room_in_pipe();
  // True when the converters are to read the blocks from the seq-th on
  // themselves, at the offset where reading stands now.
  bool reads_alongside(unsigned long long seq, std::size_t got);
  off_t offset_of(unsigned long long seq) const {
    return base_ + static_cast<off_t>((seq - first_pread_) * blocks_.input_size);
  }
  // Waits for the threads that read a file alongside, then reads on in turn.
  FilterResult finish_reading_alongside();
  bool start_threads();
  void stop_threads();
  FilterResult result(int read_errnum);

  static void* convert_alongside(void* pipeline);
  void convert_alongside();
  static void* write_alongside(void* pipeline);
  void write_alongside();

  const StreamBlocks blocks_;
  const BlockConversion convert_;
  const std::size_t unit_;
  int in_fd_ = -1;
  int out_fd_ = -1;

  // The writer's own: bytes waiting in front of the next block's output.
  std::size_t carried_ = 0;

  // Set before the threads start: the converters read from first_pread_ on.
  bool preads_ = false;
  unsigned long long first_pread_ = 0;
  off_t base_ = 0;
  // Where the writer stopped reading alongside: the first short block,
  // the offset after it, and the error its read met.
  unsigned long long short_seq_ = 0;
  off_t resume_at_ = 0;
  int pread_errnum_ = 0;

  // Under lock_ once threads run.
  int write_errnum_ = 0;
  bool ending_ = false;                     // nothing more will be read
  unsigned long long read_ = 0;             // blocks read and handed over
  unsigned long long taken_ = 0;            // blocks a converter has taken
  unsigned long long emitted_ = 0;          // blocks written, their slots free
  std::size_t got_[SLOTS] = {};             // bytes read into each slot
  int read_errnum_[SLOTS] = {};             // a converter's failed read
  std::size_t made_[SLOTS] = {};            // bytes converted from them
  bool converted_[SLOTS] = {};
  unsigned idle_converters_ = 0;
  bool writer_waiting_ = false;
  bool reader_waiting_ = false;

  // The system's own thread calls, which report failure rather than
  // throw, so that the programs need nothing of the C++ run time.
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t work_ = PTHREAD_COND_INITIALIZER;       // a block to convert, or the end
  pthread_cond_t converted_cond_ = PTHREAD_COND_INITIALIZER;  // the next block to write is converted
  pthread_cond_t room_ = PTHREAD_COND_INITIALIZER;       // slots free to read into
  pthread_t converters_[CONVERTERS] = {};
  unsigned converters_started_ = 0;
  pthread_t writer_{};
  bool writer_started_ = false;
};

}  // namespace line_endings

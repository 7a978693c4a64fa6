// The stream loop's stages: in turn, and the feeder, converters and writer
// that share a SlotRing for a long stream.

#include "line_endings/block_pipeline.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "line_endings/processors.h"

namespace line_endings {

namespace {

// Past any block a stream has: in turn to the end.
constexpr unsigned long long NO_STOP = ~0ULL;

// What a long stream asks of a pipe it writes into: a block's worth.
constexpr std::size_t PIPE_ROOM = 512 * 1024;

// Helpers that pay beside the caller's thread, by where the blocks go
// (bench/README.md, "Where the time goes"). Into a regular file the page
// cache's writes take longest, and one helper converting and writing
// every other block keeps them going back to back; every more one only
// costs processor time. To a device that takes its writes at no cost
// (/dev/null), reading and converting is all there is, and past two
// helpers the copies out of the page cache only slow each other down.
constexpr unsigned HELPERS_FOR_A_FILE = 1;
constexpr unsigned HELPERS_FOR_A_DEVICE = 2;

bool is_regular(int fd) {
  struct stat status;
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Into a pipe or a socket the reader at the other end sets the pace:
// threads there cost processor time and gain little, most of all on a
// busy machine, where they fall behind the blocks in turn.
bool is_pipe_or_socket(int fd) {
  struct stat status;
  return ::fstat(fd, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

// Makes the output, where it is a pipe, hold a whole block: with the
// 64 KiB a pipe has unless asked for more, each block's write would wait
// on its reader eight times over (bench/README.md, "Where the time goes").
// The pipe is only ever made larger, and a system that refuses (a user's
// limit on pipe memory) leaves it as it was.
void make_room_in_pipe(int out_fd) {
  struct stat status;
  if (::fstat(out_fd, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  const int room = static_cast<int>(PIPE_ROOM);
  const int now = ::fcntl(out_fd, F_GETPIPE_SZ);
  if (now >= 0 && now < room) ::fcntl(out_fd, F_SETPIPE_SZ, room);
}

int last_errno() { return errno != 0 ? errno : EIO; }

FilterResult result(int write_errnum, int read_errnum) {
  if (write_errnum != 0) return {FilterStatus::WRITE_FAILED, write_errnum};
  if (read_errnum != 0) return {FilterStatus::READ_FAILED, read_errnum};
  return {FilterStatus::DONE, 0};
}

}  // namespace

FilterResult BlockPipeline::run(int in_fd, int out_fd) {
  in_fd_ = in_fd;
  emitter_ = {out_fd, 0};
  Slot first{};
  read_block(reads_in_turn(in_fd, blocks_.input_size), first, blocks_.input[slot(first.seq)]);
  // A short input: its first block, and the second if it is the end, as
  // a single-threaded copy would make them.
  Standing at = in_turn(first, FIRST_THREADED);
  if (at.ended) return at.result;
  // Threads pay only where the blocks are whole (a pipe's reads, mostly
  // short, cost more in hand-overs than they gain), the output is not a
  // pipe or a socket, and another processor can run them: else the
  // blocks are better read, converted and written in turn.
  if (at.next.bytes_in < blocks_.input_size) return in_turn(at.next, NO_STOP).result;
  if (is_pipe_or_socket(out_fd)) {
    make_room_in_pipe(out_fd);
    return in_turn(at.next, NO_STOP).result;
  }
  const unsigned processors = processors_ != 0 ? processors_ : processors_to_run();
  if (processors > 1) {
    source_ = choose_block_source(in_fd, out_fd, blocks_.input_size, at.next.seq + 1, at.next.bytes_in);
    // Where the converters read the blocks, each writes those it
    // converts and the caller's thread is one of them; else the caller's
    // thread reads and one more thread writes.
    const bool each_writes = read_by_converter(source_, at.next.seq + 1);
    const unsigned wanted = is_regular(out_fd) ? HELPERS_FOR_A_FILE : HELPERS_FOR_A_DEVICE;
    const unsigned helpers = helpers_to_start(processors, each_writes ? 1 : 2, wanted);
    if (start(helpers, !each_writes)) {
      if (each_writes) {
        ring_.carry_in(emitter_.carried);
        ring_.feed(at.next);
        ring_.feed_rest_unread();
        convert_and_write();
      } else {
        feed(at.next);
      }
      at = drain();
      if (at.ended) return at.result;
    }
  }
  return in_turn(at.next, NO_STOP).result;
}

BlockPipeline::Standing BlockPipeline::in_turn(Slot block, unsigned long long stop) {
  const BlockSource plain = reads_in_turn(in_fd_, blocks_.input_size);
  for (;;) {
    if (following(plain, block) == Following::END_OF_STREAM)
      return {true, result(emit_last(emitter_, block.seq), block.errnum), {}};
    if (block.seq == stop) return {false, {}, block};
    convert_block(block);
    const int errnum = emit(emitter_, block);
    if (errnum != 0) return {true, result(errnum, 0), {}};
    block = Slot{block.seq + 1};
    read_block(plain, block, blocks_.input[slot(block.seq)]);
  }
}

bool BlockPipeline::start(unsigned helpers, bool with_writer) {
  writer_started_ = with_writer && ::pthread_create(&writer_, nullptr, &BlockPipeline::writer_main, this) == 0;
  if (with_writer && !writer_started_) return false;
  while (converters_started_ < helpers &&
         ::pthread_create(&converters_[converters_started_], nullptr, &BlockPipeline::converter_main, this) == 0)
    ++converters_started_;
  if (converters_started_ == helpers) return true;
  // Nothing was fed yet, so those that started end at once.
  ring_.stop();
  join_threads();
  return false;
}

void BlockPipeline::feed(Slot block) {
  // With no helper, each block is converted as soon as it is read, while
  // it is still in this processor's cache.
  const bool alone = converters_started_ == 0;
  if (alone) {
    convert_block(block);
    ring_.feed_converted(block);
  } else {
    ring_.feed(block);
  }
  // The empty or failed read that ends the input is the last block fed;
  // the writer stops the ring when it comes to it.
  Slot work;
  while (following(source_, block) != Following::END_OF_STREAM) {
    Duty duty;
    // Where there is no room, a block no helper has taken is converted
    // here rather than waited for.
    while ((duty = ring_.room_or_block(&work)) == Duty::CONVERT) finish_block(work);
    // Stopped once a write has failed and the writer has stopped.
    if (duty == Duty::STOPPED) return;
    block = Slot{block.seq + 1};
    read_block(source_, block, blocks_.input[slot(block.seq)]);
    if (alone) {
      convert_block(block);
      ring_.feed_converted(block);
    } else {
      ring_.feed(block);
    }
  }
  while (ring_.take_untaken(&work)) finish_block(work);
}

BlockPipeline::Standing BlockPipeline::drain() {
  join_threads();
  ::pthread_mutex_lock(&end_lock_);
  const WriterEnd end = writer_end_;
  ::pthread_mutex_unlock(&end_lock_);
  emitter_.carried = end.carried;
  if (end.write_errnum != 0) {
    leave_offset_after(source_, ring_.first_untaken());
    return {true, result(end.write_errnum, 0), {}};
  }
  // The end of the input: its last bytes are still to be written.
  if (following(source_, end.last) != Following::PLAIN_READS) return {false, {}, end.last};
  // A seek that fails is the next block's failed read.
  Slot next{end.last.seq + 1};
  next.errnum = resume_plain_reads(source_, end.last);
  if (next.errnum == 0) read_block(reads_in_turn(in_fd_, blocks_.input_size), next, blocks_.input[slot(next.seq)]);
  return {false, {}, next};
}

void BlockPipeline::join_threads() {
  if (writer_started_) ::pthread_join(writer_, nullptr);
  for (unsigned k = 0; k < converters_started_; ++k) ::pthread_join(converters_[k], nullptr);
  writer_started_ = false;
  converters_started_ = 0;
}

void BlockPipeline::convert_block(Slot& block) const {
  const unsigned s = slot(block.seq);
  block.bytes_made = block.bytes_in > 0 ? convert_(blocks_.input[s], block.bytes_in, blocks_.output[s]) : 0;
}

int BlockPipeline::emit(Emitter& emitter, const Slot& block) const {
  char* const start = blocks_.output[slot(block.seq)] - emitter.carried;
  const std::size_t total = emitter.carried + block.bytes_made;
  const std::size_t whole = total - total % unit_;
  if (whole > 0 && !arcwares::write_all(emitter.out_fd, start, whole)) return last_errno();
  // Less than a unit, so it fits the next slot's room in front; that
  // slot's last block is written already, and its next one is read and
  // converted behind the room, never into it.
  emitter.carried = total - whole;
  std::memcpy(blocks_.output[slot(block.seq + 1)] - emitter.carried, start + whole, emitter.carried);
  return 0;
}

int BlockPipeline::emit_last(Emitter& emitter, unsigned long long seq) const {
  if (emitter.carried > 0 &&
      !arcwares::write_all(emitter.out_fd, blocks_.output[slot(seq)] - emitter.carried, emitter.carried))
    return last_errno();
  emitter.carried = 0;
  return 0;
}

void BlockPipeline::take_up(Slot& block) const {
  if (read_by_converter(source_, block.seq)) read_block(source_, block, blocks_.input[slot(block.seq)]);
  convert_block(block);
}

void BlockPipeline::finish_block(Slot& block) {
  take_up(block);
  ring_.converted(block);
}

void* BlockPipeline::converter_main(void* pipeline) {
  BlockPipeline& self = *static_cast<BlockPipeline*>(pipeline);
  if (self.writer_started_)
    self.convert_blocks();
  else
    self.convert_and_write();
  return nullptr;
}

void BlockPipeline::convert_blocks() {
  Slot block;
  while (ring_.take(&block)) finish_block(block);
}

void BlockPipeline::convert_and_write() {
  Slot block;
  while (ring_.take(&block)) {
    take_up(block);
    Emitter emitter{emitter_.out_fd, 0};
    // Stopped: another converter has ended the stream.
    if (!ring_.wait_for_turn(block, &emitter.carried)) return;
    const Following next = following(source_, block);
    const int errnum = next == Following::END_OF_STREAM ? 0 : emit(emitter, block);
    if (errnum != 0 || next != Following::NEXT_BLOCK) {
      end_writing({block, errnum, emitter.carried});
      return;
    }
    ring_.written(block, emitter.carried);
  }
}

void* BlockPipeline::writer_main(void* pipeline) {
  static_cast<BlockPipeline*>(pipeline)->write_blocks();
  return nullptr;
}

void BlockPipeline::write_blocks() {
  Emitter emitter = emitter_;
  Slot block;
  int errnum = 0;
  while (ring_.next_converted(&block)) {
    const Following next = following(source_, block);
    // The stream's end: its last bytes are written once the threads have ended.
    if (next == Following::END_OF_STREAM) break;
    errnum = emit(emitter, block);
    // After a refused write nothing more is written; after the first short
    // block read at an offset the stream goes on with plain reads.
    if (errnum != 0 || next == Following::PLAIN_READS) break;
    ring_.written(block);
  }
  end_writing({block, errnum, emitter.carried});
}

void BlockPipeline::end_writing(const WriterEnd& end) {
  // Nothing more is taken: the converters and the feeder stop.
  ring_.stop();
  ::pthread_mutex_lock(&end_lock_);
  writer_end_ = end;
  ::pthread_mutex_unlock(&end_lock_);
}

}  // namespace line_endings

#include "line_endings/block_pipeline.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.h"

namespace line_endings {

namespace {

// Once every slot is taken, the reader goes on when this many are free
// again rather than at each block written, since each wait costs a
// wake-up on both sides.
constexpr unsigned long long RESUME_FREE = 2;

// Threads pay only where another processor can run them: on one, the
// blocks are better read, converted and written in turn.
bool processors_to_spare() {
  cpu_set_t allowed;
  return ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 1;
}

// What a long stream asks of a pipe it writes into: a block's worth.
constexpr std::size_t PIPE_ROOM = 512 * 1024;

int last_errno() { return errno != 0 ? errno : EIO; }

ssize_t pread_retrying(int fd, char* buffer, std::size_t size, off_t at) {
  ssize_t got;
  do got = ::pread(fd, buffer, size, at);
  while (got < 0 && errno == EINTR);
  return got;
}

}  // namespace

FilterResult BlockPipeline::run(int in_fd, int out_fd) {
  in_fd_ = in_fd;
  out_fd_ = out_fd;
  ssize_t got = arcwares::read_retrying(in_fd_, blocks_.input[0], blocks_.input_size);
  if (got <= 0) return result(got < 0 ? last_errno() : 0);
  write_errnum_ = emit(0, convert_(blocks_.input[0], static_cast<std::size_t>(got), blocks_.output[0]));
  if (write_errnum_ != 0) return result(0);
  got = arcwares::read_retrying(in_fd_, blocks_.input[1], blocks_.input_size);
  if (got <= 0) {
    const int read_errnum = got < 0 ? last_errno() : 0;
    write_errnum_ = emit_last(1);
    return result(read_errnum);
  }
  if (processors_to_spare()) {
    make_room_in_pipe();
    if (start_threads()) return run_alongside(1, static_cast<std::size_t>(got));
  }
  write_errnum_ = emit(1, convert_(blocks_.input[1], static_cast<std::size_t>(got), blocks_.output[1]));
  return run_alone(2);
}

void BlockPipeline::make_room_in_pipe() {
  // A pipe holds 64 KiB unless asked for more, so each block's write would
  // wait on its reader eight times over; with room for a whole block the
  // two sides run on without waking each other at every 64 KiB (bench/:
  // 0.75 to 0.83 times a plain copy into a pipe, against 1.3 with the
  // pipe as it came). The pipe is only ever made larger, and a system that refuses
  // (a user's limit on pipe memory) leaves it as it was.
  struct stat status;
  if (::fstat(out_fd_, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  const int room = static_cast<int>(PIPE_ROOM);
  const int now = ::fcntl(out_fd_, F_GETPIPE_SZ);
  if (now >= 0 && now < room) ::fcntl(out_fd_, F_SETPIPE_SZ, room);
}

bool BlockPipeline::reads_alongside(unsigned long long seq, std::size_t got) {
  // A file read short is at its end or growing: read on in turn.
  struct stat status;
  if (got != blocks_.input_size || ::fstat(in_fd_, &status) != 0 || !S_ISREG(status.st_mode)) return false;
  // Into a pipe or a socket each write waits for the reader at the other
  // end, which then competes with the reading threads for processors:
  // bench/ shows 1.3 to 1.5 times a plain copy into a pipe with them, 1.05
  // with reads in turn.
  if (::fstat(out_fd_, &status) != 0 || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) return false;
  const off_t at = ::lseek(in_fd_, 0, SEEK_CUR);
  if (at < 0) return false;
  base_ = at;
  first_pread_ = seq;
  return true;
}

int BlockPipeline::emit(unsigned long long seq, std::size_t made) {
  char* const start = blocks_.output[slot(seq)] - carried_;
  const std::size_t total = carried_ + made;
  const std::size_t whole = total - total % unit_;
  if (whole > 0 && !arcwares::write_all(out_fd_, start, whole)) return last_errno();
  // Less than a unit, so it fits the next slot's room in front; that
  // slot's last block is written already, and its next one is read and
  // converted behind the room, never into it.
  carried_ = total - whole;
  std::memcpy(blocks_.output[slot(seq + 1)] - carried_, start + whole, carried_);
  return 0;
}

int BlockPipeline::emit_last(unsigned long long seq) {
  if (carried_ > 0 && !arcwares::write_all(out_fd_, blocks_.output[slot(seq)] - carried_, carried_))
    return last_errno();
  carried_ = 0;
  return 0;
}

FilterResult BlockPipeline::run_alone(unsigned long long seq) {
  for (; write_errnum_ == 0; ++seq) {
    const unsigned s = slot(seq);
    const ssize_t got = arcwares::read_retrying(in_fd_, blocks_.input[s], blocks_.input_size);
    if (got <= 0) {
      const int read_errnum = got < 0 ? last_errno() : 0;
      write_errnum_ = emit_last(seq);
      return result(read_errnum);
    }
    write_errnum_ = emit(seq, convert_(blocks_.input[s], static_cast<std::size_t>(got), blocks_.output[s]));
  }
  return result(0);
}

FilterResult BlockPipeline::run_alongside(unsigned long long seq, std::size_t got) {
  const bool preads = reads_alongside(seq + 1, got);
  ::pthread_mutex_lock(&lock_);
  got_[slot(seq)] = got;
  read_ = seq + 1;
  preads_ = preads;
  ::pthread_cond_broadcast(&work_);
  ::pthread_mutex_unlock(&lock_);
  if (preads) return finish_reading_alongside();

  int read_errnum = 0;
  for (++seq;; ++seq) {
    ::pthread_mutex_lock(&lock_);
    if (seq - emitted_ >= SLOTS) {
      reader_waiting_ = true;
      while (seq - emitted_ > SLOTS - RESUME_FREE && write_errnum_ == 0) ::pthread_cond_wait(&room_, &lock_);
      reader_waiting_ = false;
    }
    const bool write_failed = write_errnum_ != 0;
    ::pthread_mutex_unlock(&lock_);
    if (write_failed) break;

    const unsigned s = slot(seq);
    const ssize_t n = arcwares::read_retrying(in_fd_, blocks_.input[s], blocks_.input_size);
    if (n <= 0) {
      if (n < 0) read_errnum = last_errno();
      break;
    }
    ::pthread_mutex_lock(&lock_);
    got_[s] = static_cast<std::size_t>(n);
    read_ = seq + 1;
    if (idle_converters_ > 0) ::pthread_cond_signal(&work_);
    ::pthread_mutex_unlock(&lock_);
  }
  stop_threads();
  if (write_errnum_ == 0) write_errnum_ = emit_last(read_);
  return result(read_errnum);
}

FilterResult BlockPipeline::finish_reading_alongside() {
  // The writer stops at the first short block or the first failure.
  ::pthread_join(writer_, nullptr);
  writer_started_ = false;
  stop_threads();
  if (write_errnum_ != 0) {
    // As plain reads would have left it: after the blocks read.
    ::lseek(in_fd_, offset_of(taken_), SEEK_SET);
    return result(0);
  }
  int read_errnum = pread_errnum_;
  if (read_errnum == 0 && ::lseek(in_fd_, resume_at_, SEEK_SET) < 0) read_errnum = last_errno();
  if (read_errnum != 0) {
    write_errnum_ = emit_last(short_seq_);
    return result(read_errnum);
  }
  return run_alone(short_seq_);
}

bool BlockPipeline::start_threads() {
  // The first block is written and the second read: the threads take
  // over from the second.
  read_ = taken_ = emitted_ = 1;
  writer_started_ = ::pthread_create(&writer_, nullptr, &BlockPipeline::write_alongside, this) == 0;
  while (writer_started_ && converters_started_ < CONVERTERS &&
         ::pthread_create(&converters_[converters_started_], nullptr, &BlockPipeline::convert_alongside, this) == 0)
    ++converters_started_;
  if (writer_started_ && converters_started_ == CONVERTERS) return true;
  // Nothing was handed over yet, so those that started end at once.
  stop_threads();
  ending_ = false;
  return false;
}

void BlockPipeline::stop_threads() {
  ::pthread_mutex_lock(&lock_);
  ending_ = true;
  ::pthread_cond_broadcast(&work_);
  ::pthread_cond_broadcast(&converted_cond_);
  ::pthread_mutex_unlock(&lock_);
  if (writer_started_) ::pthread_join(writer_, nullptr);
  for (unsigned k = 0; k < converters_started_; ++k) ::pthread_join(converters_[k], nullptr);
  writer_started_ = false;
  converters_started_ = 0;
}

FilterResult BlockPipeline::result(int read_errnum) {
  if (write_errnum_ != 0) return {FilterStatus::WRITE_FAILED, write_errnum_};
  if (read_errnum != 0) return {FilterStatus::READ_FAILED, read_errnum};
  return {FilterStatus::DONE, 0};
}

void* BlockPipeline::convert_alongside(void* pipeline) {
  static_cast<BlockPipeline*>(pipeline)->convert_alongside();
  return nullptr;
}

void BlockPipeline::convert_alongside() {
  ::pthread_mutex_lock(&lock_);
  for (;;) {
    // A block the caller has read, or the next of a file whose slot is free.
    const auto can_take = [this] { return taken_ < read_ || (preads_ && !ending_ && taken_ - emitted_ < SLOTS); };
    while (!can_take() && !ending_) {
      ++idle_converters_;
      ::pthread_cond_wait(&work_, &lock_);
      --idle_converters_;
    }
    // After a refused write nothing more is written, so nothing more need be converted.
    if (!can_take() || write_errnum_ != 0) break;
    const unsigned long long seq = taken_++;
    const unsigned s = slot(seq);
    const bool read_here = seq >= read_;
    std::size_t got = got_[s];
    ::pthread_mutex_unlock(&lock_);
    int errnum = 0;
    if (read_here) {
      const ssize_t n = pread_retrying(in_fd_, blocks_.input[s], blocks_.input_size, offset_of(seq));
      if (n < 0) errnum = last_errno();
      got = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    const std::size_t made = got > 0 ? convert_(blocks_.input[s], got, blocks_.output[s]) : 0;
    ::pthread_mutex_lock(&lock_);
    got_[s] = got;
    read_errnum_[s] = errnum;
    made_[s] = made;
    converted_[s] = true;
    if (writer_waiting_ && seq == emitted_) ::pthread_cond_signal(&converted_cond_);
  }
  ::pthread_mutex_unlock(&lock_);
}

void* BlockPipeline::write_alongside(void* pipeline) {
  static_cast<BlockPipeline*>(pipeline)->write_alongside();
  return nullptr;
}

void BlockPipeline::write_alongside() {
  ::pthread_mutex_lock(&lock_);
  for (;;) {
    const unsigned s = slot(emitted_);
    while (!converted_[s] && !(ending_ && emitted_ == read_)) {
      writer_waiting_ = true;
      ::pthread_cond_wait(&converted_cond_, &lock_);
    }
    writer_waiting_ = false;
    if (!converted_[s]) break;  // everything read is written
    converted_[s] = false;
    const unsigned long long seq = emitted_;
    const bool read_here = preads_ && seq >= first_pread_;
    if (read_here && read_errnum_[s] != 0) {
      // What came before is written; the failed read is the stream's end.
      pread_errnum_ = read_errnum_[s];
      short_seq_ = seq;
      break;
    }
    const std::size_t got = got_[s], made = made_[s];
    ::pthread_mutex_unlock(&lock_);
    const int errnum = emit(seq, made);
    ::pthread_mutex_lock(&lock_);
    ++emitted_;
    if (errnum != 0) {
      write_errnum_ = errnum;
      ::pthread_cond_signal(&room_);
      break;
    }
    if (read_here && got < blocks_.input_size) {
      // The file's end, or a file still growing: it is read on in turn
      // from here, and what the converters read beyond is dropped.
      short_seq_ = seq + 1;
      resume_at_ = offset_of(seq) + static_cast<off_t>(got);
      break;
    }
    if (reader_waiting_ && read_ - emitted_ <= SLOTS - RESUME_FREE) ::pthread_cond_signal(&room_);
    if (preads_ && idle_converters_ > 0) ::pthread_cond_signal(&work_);
  }
  // Nothing more is written: the converters stop taking blocks.
  ending_ = true;
  ::pthread_cond_broadcast(&work_);
  ::pthread_mutex_unlock(&lock_);
}

}  // namespace line_endings

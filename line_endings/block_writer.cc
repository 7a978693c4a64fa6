#include "line_endings/block_writer.h"

#include <cerrno>

#include "common/fd_io.h"

namespace line_endings {

namespace {

// Once the caller has filled every block, it goes on when the thread is
// down to this many, rather than at each block written, since each wait
// costs a wake-up on both sides.
constexpr unsigned long long RESUME_AT = 1;

}  // namespace

void BlockWriter::write(const char* bytes, std::size_t size) {
  if (!arcwares::write_all(fd_, bytes, size)) {
    const int errnum = errno != 0 ? errno : EIO;
    if (thread_started_) ::pthread_mutex_lock(&lock_);
    error_ = errnum;
    if (thread_started_) ::pthread_mutex_unlock(&lock_);
  }
}

void BlockWriter::wait_for_room() {
  if (!thread_started_) return;
  ::pthread_mutex_lock(&lock_);
  if (passed_ - written_ >= PENDING)
    while (passed_ - written_ > RESUME_AT && error_ == 0) ::pthread_cond_wait(&changed_, &lock_);
  ::pthread_mutex_unlock(&lock_);
}

void BlockWriter::hand_over(const char* bytes, std::size_t size) {
  if (size == 0 || error() != 0) return;
  if (!written_inline_) {
    // The first block: a thread would cost a short input more than it saves.
    written_inline_ = true;
    write(bytes, size);
    return;
  }
  if (!thread_started_) {
    thread_started_ = ::pthread_create(&thread_, nullptr, &BlockWriter::write_alongside, this) == 0;
    // Without a thread every block is written in place, as the first.
    if (!thread_started_) {
      write(bytes, size);
      return;
    }
  }
  ::pthread_mutex_lock(&lock_);
  bytes_[passed_ % BLOCKS] = bytes;
  sizes_[passed_ % BLOCKS] = size;
  ++passed_;
  ::pthread_cond_broadcast(&changed_);
  ::pthread_mutex_unlock(&lock_);
}

void BlockWriter::finish() {
  if (!thread_started_) return;
  ::pthread_mutex_lock(&lock_);
  ending_ = true;
  ::pthread_cond_broadcast(&changed_);
  ::pthread_mutex_unlock(&lock_);
  ::pthread_join(thread_, nullptr);
  thread_started_ = false;
}

void BlockWriter::finish_with(const char* bytes, std::size_t size) {
  if (thread_started_) {
    hand_over(bytes, size);
    finish();
  } else if (size > 0 && error_ == 0) {
    write(bytes, size);
  }
}

int BlockWriter::error() {
  if (!thread_started_) return error_;
  ::pthread_mutex_lock(&lock_);
  const int errnum = error_;
  ::pthread_mutex_unlock(&lock_);
  return errnum;
}

void* BlockWriter::write_alongside(void* writer) {
  static_cast<BlockWriter*>(writer)->write_alongside();
  return nullptr;
}

void BlockWriter::write_alongside() {
  ::pthread_mutex_lock(&lock_);
  for (;;) {
    while (written_ == passed_ && !ending_) ::pthread_cond_wait(&changed_, &lock_);
    if (written_ == passed_) break;
    const unsigned long long next = written_;
    const bool failed = error_ != 0;
    ::pthread_mutex_unlock(&lock_);
    // After a refused write the rest is dropped, as it would never have
    // been written had the blocks been written in place.
    int errnum = 0;
    if (!failed && !arcwares::write_all(fd_, bytes_[next % BLOCKS], sizes_[next % BLOCKS]))
      errnum = errno != 0 ? errno : EIO;
    ::pthread_mutex_lock(&lock_);
    if (errnum != 0) error_ = errnum;
    ++written_;
    if (passed_ - written_ <= RESUME_AT || errnum != 0) ::pthread_cond_broadcast(&changed_);
  }
  ::pthread_mutex_unlock(&lock_);
}

}  // namespace line_endings

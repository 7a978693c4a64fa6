#pragma once

#include <cstddef>
#include <pthread.h>

namespace line_endings {

// Writes converted blocks to a file descriptor in the order given. The
// first block is written at once, in the caller's thread; from the second
// on, a writing thread writes each block while the caller reads and
// converts the next, so that a filter costs about what the slower of the
// two halves costs rather than their sum. A short input starts no thread.
class BlockWriter {
 public:
  // Blocks the caller cycles through: at most PENDING of them wait for
  // the writing thread while the caller fills the last.
  static constexpr unsigned BLOCKS = 4;
  static constexpr unsigned PENDING = BLOCKS - 1;

  explicit BlockWriter(int fd) : fd_(fd) {}
  // Waits for the blocks handed over and ends the writing thread.
  ~BlockWriter() { finish(); }
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Returns once the caller may fill its next block again: fewer than
  // PENDING blocks wait to be written, or a write failed.
  void wait_for_room();
  // Hands bytes[0, size) over to be written; they stay untouched until
  // wait_for_room() has returned PENDING more times, or finish() once.
  void hand_over(const char* bytes, std::size_t size);
  // Waits until everything handed over is written and the thread ended.
  void finish();
  // Hands over the last bytes and finishes; written in place where no
  // thread runs, so that a short input starts none for its tail.
  void finish_with(const char* bytes, std::size_t size);

  // The system error of the first write refused, 0 while none was; from
  // then on nothing more is written. Seen by the caller no later than the
  // next wait_for_room() once the thread has met it, and after finish().
  int error();

 private:
  void write(const char* bytes, std::size_t size);
  static void* write_alongside(void* writer);
  void write_alongside();

  int fd_;
  int error_ = 0;  // under lock_ once the thread runs
  bool written_inline_ = false;
  bool thread_started_ = false;
  bool ending_ = false;
  const char* bytes_[BLOCKS] = {};
  std::size_t sizes_[BLOCKS] = {};
  unsigned long long passed_ = 0;   // blocks handed to the thread
  unsigned long long written_ = 0;  // blocks it has written
  // The system's own thread calls, which report failure rather than
  // throw, so that the programs need nothing of the C++ run time.
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
  pthread_t thread_{};
};

}  // namespace line_endings

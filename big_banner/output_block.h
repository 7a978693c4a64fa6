#pragma once

// What glyphwall prints, gathered into large blocks before it reaches the
// stream, written by a second thread where that pays.

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>

namespace glyphwall {

// Everything one run prints, gathered in one large block so that it
// reaches its stream in whole blocks rather than line by line.
class OutputBlock {
 public:
  static constexpr std::size_t BLOCK = 1 << 17;  // bytes per write to the stream
  static constexpr std::size_t ROOM = 1 << 12;   // the most written at room() at once

  enum class Delivery {
    WHOLE_BLOCKS,  // nothing reaches the stream before a block is full or the run ends
    EACH_PIECE,    // every finished banner and message reaches it at once (a terminal)
    // As WHOLE_BLOCKS, each block written by a second thread while the
    // next ones are composed: for a file, whose page cache takes a block
    // at about the cost of composing it.
    WRITTEN_ALONGSIDE,
  };

  OutputBlock(std::FILE* stream, Delivery delivery) : stream_(stream), delivery_(delivery) {}
  // Waits for the blocks still being written alongside, if any.
  ~OutputBlock();
  OutputBlock(const OutputBlock&) = delete;
  OutputBlock& operator=(const OutputBlock&) = delete;

  // At least ROOM bytes to write into; take() then adds them to the output.
  char* room() { return data_ + used_; }
  void take(std::size_t size) {
    used_ += size;
    if (used_ >= BLOCK) write_block();
  }

  // Adds bytes of any length.
  void put(const char* bytes, std::size_t size);
  void put_text(const char* text);
  // Adds a message formatted as printf does; at most ROOM bytes long.
  void put_format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Adds count copies of piece, stopping early once output is lost.
  void put_repeated(const char* piece, std::size_t size, long long count);

  // A banner or message is complete: under EACH_PIECE it goes to the stream now.
  void end_piece() {
    if (delivery_ == Delivery::EACH_PIECE) hand_over();
  }
  // Gives everything held to the stream, and returns once it is written.
  void hand_over();

  // The system's error number of the first write the stream refused, 0
  // while none was refused. From then on nothing more is written. Written
  // alongside, a refusal is seen here by the time a later block is full.
  int error() const { return error_.load(std::memory_order_relaxed); }
  bool lost() const { return error() != 0; }

 private:
  void write_block();
  void write(const char* bytes, std::size_t size);
  // Under WRITTEN_ALONGSIDE: copies size bytes of the block into the
  // ring, once there is room, for the writing thread.
  void pass_on(std::size_t size);
  // Starts the writing thread with its ring; gives false where the
  // system has no room for either, and blocks are then written in place.
  bool start_writer();
  void wait_until_written();
  // The writing thread: writes each block passed on, until told to end.
  void write_alongside();
  static void* write_alongside(void* block);

  std::FILE* stream_;
  Delivery delivery_;
  std::atomic<int> error_ = 0;
  std::size_t used_ = 0;
  // A full block, and behind it room for the piece that filled it.
  alignas(64) char data_[BLOCK + ROOM];

  // Under WRITTEN_ALONGSIDE, the blocks waiting for the writing thread.
  // The ring lets composing run ahead by several blocks. Once it is full,
  // composing goes on when the thread is down to its last RESUME_AT
  // blocks, rather than at each block, since each wait costs a wake-up on
  // both sides.
  static constexpr unsigned RING = 4;
  static constexpr unsigned RESUME_AT = 1;
  struct Free {
    void operator()(char* blocks) const { std::free(blocks); }
  };
  std::unique_ptr<char, Free> ring_;
  std::size_t sizes_[RING] = {};
  unsigned long long passed_ = 0;   // blocks given to the writing thread
  unsigned long long written_ = 0;  // blocks it has written
  bool ending_ = false;
  // The system's own thread calls, which report failure rather than
  // throw, so that the program needs nothing of the C++ run time.
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
  pthread_t writer_{};
  bool writer_started_ = false;
};

}  // namespace glyphwall

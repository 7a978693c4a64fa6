#pragma once

// The scratch file of --no-shell: every byte an archive's plan would write
// (files, output, what one command hands the next) is made here first,
// appended in order, and the plan names it by offset and length. It lies
// in the spool directory with no name, so memory does not grow with the
// archive, and it is emptied for each archive.

#include <cstddef>
#include <sys/types.h>

namespace peelarc::noshell {

// A run of the scratch file's bytes.
struct Extent {
  off_t offset = 0;
  off_t length = 0;
};

class Scratch {
 public:
  Scratch() = default;
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  // Makes the file in dir, unless it is made already. Gives false with
  // errno set when it cannot be made.
  bool open(const char* dir);

  // Empties it for the next archive. Gives false with errno set.
  bool reset();

  // Appends size bytes; gives false with errno set when they cannot be kept.
  bool append(const char* bytes, std::size_t size);

  // Where the next appended byte goes.
  off_t end() const { return written_ + static_cast<off_t>(held_); }

  // Copies size bytes at offset into to; gives false with errno set.
  bool read(off_t offset, char* to, std::size_t size);

  // Makes every appended byte readable through the descriptor.
  bool flush();

  int descriptor() const { return fd_; }

 private:
  static constexpr std::size_t BUFFER_SIZE = 64 * 1024;
  int fd_ = -1;
  off_t written_ = 0;  // bytes in the file
  std::size_t held_ = 0;  // bytes in buffer_ behind them
  char buffer_[BUFFER_SIZE];
};

}  // namespace peelarc::noshell

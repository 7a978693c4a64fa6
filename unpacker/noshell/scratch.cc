// The scratch file: appended through one buffer, read back by offset.
#include "unpacker/noshell/scratch.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "unpacker/spool.h"

namespace peelarc::noshell {

Scratch::~Scratch() {
  if (fd_ >= 0) ::close(fd_);
}

bool Scratch::open(const char* dir) {
  // A file already open is kept with its contents, and dir is then ignored.
  if (fd_ >= 0) return true;
  char* name = nullptr;
  fd_ = create_spool(dir, ::getpid(), true, &name);
  // free may change errno, and the caller is to see the one create_spool left.
  const int saved = errno;
  std::free(name);
  errno = saved;
  return fd_ >= 0;
}

bool Scratch::reset() {
  // Bytes still in the buffer are dropped unwritten. No seek is needed, since writes go to
  // explicit offsets.
  held_ = 0;
  written_ = 0;
  return ::ftruncate(fd_, 0) == 0;
}

bool Scratch::flush() {
  if (held_ == 0) return true;
  std::size_t done = 0;
  while (done < held_) {
    ssize_t put = ::pwrite(fd_, buffer_ + done, held_ - done, written_ + static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      // A write of nothing sets no errno, so one is supplied. The counts stay as they were on
      // failure, and a later flush writes the same bytes to the same place.
      if (put == 0) errno = ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(put);
  }
  written_ += static_cast<off_t>(held_);
  held_ = 0;
  return true;
}

bool Scratch::append(const char* bytes, std::size_t size) {
  while (size > 0) {
    // A full buffer is written out only when more arrives: 100 KiB appended to an empty one leaves
    // 64 KiB in the file and 36 KiB held.
    if (held_ == BUFFER_SIZE && !flush()) return false;
    const std::size_t room = BUFFER_SIZE - held_;
    const std::size_t taken = size < room ? size : room;
    std::memcpy(buffer_ + held_, bytes, taken);
    held_ += taken;
    bytes += taken;
    size -= taken;
  }
  return true;
}

bool Scratch::read(off_t offset, char* to, std::size_t size) {
  // Bytes still in the buffer go to the file first.
  if (offset + static_cast<off_t>(size) > written_ && !flush()) return false;
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::pread(fd_, to + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace peelarc::noshell

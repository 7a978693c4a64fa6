// Reads and writes that retry on EINTR and finish short transfers.
#include "common/fd_io.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace arcwares {

// Loops around the system calls hide interruptions and partial transfers from callers. read_full
// builds on read_retrying, while the two writers share one loop and differ only in that
// write_all_waiting answers EAGAIN by waiting for room.
ssize_t read_retrying(int fd, void* buffer, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(fd, buffer, size);
    if (got >= 0 || errno != EINTR) return got;
  }
}

ssize_t read_full(int fd, void* buffer, std::size_t size) {
  auto* bytes = static_cast<char*>(buffer);
  std::size_t have = 0;
  while (have < size) {
    ssize_t got = read_retrying(fd, bytes + have, size - have);
    // Bytes gathered before the failure are in the buffer, but their count is not given.
    if (got < 0) return -1;
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(have);
}

bool write_all(int fd, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t put = ::write(fd, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After a short write of 4 bytes out of 10, the next call starts at byte 4 with 6 left.
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool write_all_waiting(int fd, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t put = ::write(fd, bytes, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      // Only EAGAIN reaches the wait; if poll fails, errno is the one poll set.
      if (errno != EAGAIN || !wait_until_writable(fd)) return false;
      continue;
    }
    bytes += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool wait_until_writable(int fd) {
  pollfd writable = {fd, POLLOUT, 0};
  for (;;) {
    if (::poll(&writable, 1, -1) >= 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace arcwares

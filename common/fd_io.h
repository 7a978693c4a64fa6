#pragma once

// Reads and writes on descriptors that finish what a signal or a short
// transfer left undone, for every program of the suite.

#include <cstddef>
#include <sys/types.h>

namespace arcwares {

// Reads up to size bytes, retrying when a signal interrupts the call.
// Gives the byte count, 0 at end of input, -1 with errno set on failure.
ssize_t read_retrying(int fd, void* buffer, std::size_t size);

// Reads until size bytes are in or the input ends. Gives the byte count
// (below size only at end of input), -1 with errno set on failure.
ssize_t read_full(int fd, void* buffer, std::size_t size);

// Writes all size bytes, finishing short writes and retrying on EINTR.
// Gives true, or false with errno set.
bool write_all(int fd, const void* buffer, std::size_t size);

// Writes all size bytes as write_all does, and where fd is non-blocking
// and full (EAGAIN), waits until it takes more (poll) and writes again:
// a flag someone else set on a shared descriptor costs no byte. Gives
// true, or false with errno set.
bool write_all_waiting(int fd, const void* buffer, std::size_t size);

// Waits until fd can take more bytes (POLLOUT, or an error the next write
// will tell), retrying when a signal interrupts. Gives false with errno
// when poll itself fails.
bool wait_until_writable(int fd);

}  // namespace arcwares

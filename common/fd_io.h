#pragma once

// Reads and writes on descriptors that retry when a signal interrupts them
// and finish what a short write left.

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

}  // namespace arcwares

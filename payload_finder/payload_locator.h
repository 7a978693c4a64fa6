#pragma once

// gzfind's search: the offset of the first gzip member in the start of a
// package read from a descriptor.

#include <cstddef>
#include <cstdio>

namespace gzfind {

// Bytes of the input examined: the start of a package, where its payload begins.
constexpr std::size_t WINDOW_SIZE = 2097152;

// Reads in_fd into window, which holds window_size bytes, piece by piece,
// searching each piece as it arrives, and writes the offset of the first
// member signature that lies wholly within the window to out as "%d\n";
// reads nothing after the piece that completes it. Gives 0 when an offset
// was written; 1 when the input ends, fails or fills the window before a
// signature is complete.
int report_payload_offset(int in_fd, std::FILE* out, unsigned char* window, std::size_t window_size);

}  // namespace gzfind

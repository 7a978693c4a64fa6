#pragma once

#include <cstddef>
#include <cstdio>

namespace gzfind {

// Bytes of the input examined: the start of a package, where its payload begins.
constexpr std::size_t WINDOW_SIZE = 2097152;

// Fills window from in_fd until it is full or the input ends, then writes
// the offset of the first member signature in it to out as "%d\n".
// Gives 0 when an offset was written; 1 when window is null (nothing is
// read then), the input is empty or unreadable, or holds no signature.
int report_payload_offset(int in_fd, std::FILE* out, unsigned char* window, std::size_t window_size);

}  // namespace gzfind

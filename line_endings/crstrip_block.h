#pragma once

#include <cstddef>

namespace line_endings {

// Removes every CR (13) from data[0, size) in place, keeping the order of
// the other bytes; gives the number of bytes kept at the front of data.
// Each byte is judged on its own, so blocks can be converted one at a time
// and nothing carries over from one block to the next.
std::size_t crstrip_block(char* data, std::size_t size);

}  // namespace line_endings

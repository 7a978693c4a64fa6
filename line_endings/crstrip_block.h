#pragma once

#include <cstddef>

namespace line_endings {

// Removes every CR (13) from data[0, size) in place, keeping the order of
// the other bytes; gives the number of bytes kept at the front of data.
// Each byte is judged on its own, so blocks can be converted one at a time
// and nothing carries over from one block to the next.
std::size_t crstrip_block(char* data, std::size_t size);

// One way of doing what crstrip_block does, tied to a processor feature.
struct CrstripKernel {
  const char* name;
  std::size_t (*convert)(char* data, std::size_t size);
};

// The kernels of this build that this processor can run, fastest first.
struct CrstripKernelList {
  CrstripKernel kernel[4];
  std::size_t count;
};

// Lists the usable kernels; crstrip_block uses the first. Tests hold each
// of them to the same cases.
CrstripKernelList crstrip_kernels();

}  // namespace line_endings

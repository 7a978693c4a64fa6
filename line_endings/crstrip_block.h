#pragma once

#include <cstddef>

#include "line_endings/kernel_list.h"

namespace line_endings {

// Removes every CR (13) from data[0, size) in place, keeping the order of
// the other bytes; gives the number of bytes kept at the front of data.
// Each byte is judged on its own, so blocks can be converted one at a time
// and nothing carries over from one block to the next.
std::size_t crstrip_block(char* data, std::size_t size);

// What every crstrip kernel does: the contract of crstrip_block.
using CrstripConvert = std::size_t(char* data, std::size_t size);
using CrstripKernel = Kernel<CrstripConvert>;
using CrstripKernelList = KernelList<CrstripConvert>;

// Lists the usable kernels; crstrip_block uses the first. Tests hold each
// of them to the same cases.
CrstripKernelList crstrip_kernels();

}  // namespace line_endings

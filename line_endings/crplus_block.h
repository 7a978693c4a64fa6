#pragma once

#include <cstddef>

#include "line_endings/kernel_list.h"

namespace line_endings {

// Room crplus_block needs in out for size input bytes: every byte may be
// an LF that grows into CR LF.
constexpr std::size_t crplus_room(std::size_t size) { return 2 * size; }

// Converts in[0, size) into out, which holds crplus_room(size) bytes:
// drops every CR, writes every LF as CR LF and every other byte unchanged.
// Gives the number of bytes written. No state carries over between blocks.
std::size_t crplus_block(const char* in, std::size_t size, char* out);

// What every crplus kernel does: the contract of crplus_block.
using CrplusConvert = std::size_t(const char* in, std::size_t size, char* out);
using CrplusKernel = Kernel<CrplusConvert>;
using CrplusKernelList = KernelList<CrplusConvert>;

// Lists the usable kernels; crplus_block uses the first. Tests hold each
// of them to the same cases.
CrplusKernelList crplus_kernels();

}  // namespace line_endings

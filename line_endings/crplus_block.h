#pragma once

#include <cstddef>

namespace line_endings {

// Room crplus_block needs in out for size input bytes: every byte may be
// an LF that grows into CR LF.
constexpr std::size_t crplus_room(std::size_t size) { return 2 * size; }

// Converts in[0, size) into out, which holds crplus_room(size) bytes:
// drops every CR, writes every LF as CR LF and every other byte unchanged.
// Gives the number of bytes written. No state carries over between blocks.
std::size_t crplus_block(const char* in, std::size_t size, char* out);

// One way of doing what crplus_block does, tied to a processor feature.
struct CrplusKernel {
  const char* name;
  std::size_t (*convert)(const char* in, std::size_t size, char* out);
};

// The kernels of this build that this processor can run, fastest first.
struct CrplusKernelList {
  CrplusKernel kernel[4];
  std::size_t count;
};

// Lists the usable kernels; crplus_block uses the first. Tests hold each
// of them to the same cases.
CrplusKernelList crplus_kernels();

}  // namespace line_endings

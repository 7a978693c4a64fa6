#pragma once

// crplus's conversion of one block, and the kernels that can do it.

#include <cstddef>

#include "common/variant_list.h"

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
// The most kernels the list holds on any architecture: avx2, ssse3, sse2
// and portable on x86_64 (neon and portable on aarch64).
constexpr std::size_t MOST_CRPLUS_KERNELS = 4;
using CrplusKernel = arcwares::Variant<CrplusConvert*>;
using CrplusKernelList = arcwares::VariantList<CrplusConvert*, MOST_CRPLUS_KERNELS>;

// Lists the kernels this processor runs, fastest first and the portable
// one last; crplus_block uses the first. Tests hold each of them to the
// same cases.
CrplusKernelList crplus_kernels();

}  // namespace line_endings

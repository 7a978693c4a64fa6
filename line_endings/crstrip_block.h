#pragma once

// crstrip's conversion of one block, and the kernels that can do it.

#include <cstddef>

#include "common/variant_list.h"

namespace line_endings {

// Removes every CR (13) from data[0, size) in place, keeping the order of
// the other bytes; gives the number of bytes kept at the front of data.
// Each byte is judged on its own, so blocks can be converted one at a time
// and nothing carries over from one block to the next.
std::size_t crstrip_block(char* data, std::size_t size);

// What every crstrip kernel does: the contract of crstrip_block.
using CrstripConvert = std::size_t(char* data, std::size_t size);
// The most kernels the list holds on any architecture: ssse3, sse2 and
// portable on x86_64 (neon and portable on aarch64).
constexpr std::size_t MOST_CRSTRIP_KERNELS = 3;
using CrstripKernel = arcwares::Variant<CrstripConvert*>;
using CrstripKernelList = arcwares::VariantList<CrstripConvert*, MOST_CRSTRIP_KERNELS>;

// Lists the kernels this processor runs, fastest first and the portable
// one last; crstrip_block uses the first. Tests hold each of them to the
// same cases.
CrstripKernelList crstrip_kernels();

}  // namespace line_endings

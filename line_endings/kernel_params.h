#pragma once

// The kernels of a list as parameters of a test that holds each of them
// to the same cases, named after the kernel in test names and output.

#include <ostream>
#include <string>
#include <vector>

#include "line_endings/kernel_list.h"

namespace line_endings {

template <typename Convert>
void PrintTo(const Kernel<Convert>& kernel, std::ostream* out) {
  *out << kernel.name;
}

template <typename Convert>
std::vector<Kernel<Convert>> each_kernel(const KernelList<Convert>& list) {
  return std::vector<Kernel<Convert>>(list.kernel, list.kernel + list.count);
}

// The test name of a kernel parameter.
inline constexpr auto KERNEL_NAME = [](const auto& info) { return std::string(info.param.name); };

}  // namespace line_endings

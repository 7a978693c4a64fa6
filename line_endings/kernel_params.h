#pragma once

// The kernels of a list as parameters of a test that holds each of them
// to the same cases, named after the kernel in test names and output.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "common/variant_list.h"

namespace arcwares {

// How a kernel parameter shows in a failing case's output. GoogleTest
// finds it by the parameter's own namespace, so it lies there.
template <typename Use>
void PrintTo(const Variant<Use>& variant, std::ostream* out) {
  *out << variant.name;
}

}  // namespace arcwares

namespace line_endings {

template <typename Use, std::size_t MOST>
std::vector<arcwares::Variant<Use>> each_kernel(const arcwares::VariantList<Use, MOST>& list) {
  return std::vector<arcwares::Variant<Use>>(list.begin(), list.end());
}

// The test name of a kernel parameter.
inline constexpr auto KERNEL_NAME = [](const auto& info) { return std::string(info.param.name); };

}  // namespace line_endings

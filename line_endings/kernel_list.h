#pragma once

// The conversion kernels of crstrip and crplus are listed and chosen the
// same way: each program lists the kernels of its build that the processor
// can run, fastest first, and converts with the first.

#include <cstddef>
#include <cstdlib>

namespace line_endings {

// One way of doing a block conversion, tied to a processor feature.
// Convert is the conversion's function type.
template <typename Convert>
struct Kernel {
  const char* name;
  Convert* convert;
};

// The kernels this processor can run, fastest first; the last is the
// portable one, which every processor runs.
template <typename Convert>
struct KernelList {
  // avx2, ssse3, sse2 and portable on x86_64 (neon and portable on
  // aarch64): the most any conversion has.
  static constexpr std::size_t MOST = 4;
  Kernel<Convert> kernel[MOST] = {};
  std::size_t count = 0;

  // Appends a kernel. A list that would grow past MOST is a fault of the
  // build, so the process stops there, in every build, before it could
  // write outside kernel[].
  void add(const char* name, Convert* convert) {
    if (count >= MOST) std::abort();
    kernel[count++] = {name, convert};
  }
};

// The first kernel of LIST(), asked for on the first call only. A plain
// pointer rather than a guarded static, as one thread alone converts.
template <typename Convert, KernelList<Convert> (*LIST)()>
Convert* fastest_kernel() {
  static Convert* convert = nullptr;
  if (convert == nullptr) convert = LIST().kernel[0].convert;
  return convert;
}

}  // namespace line_endings

#pragma once

// Where a program's build holds one job in several variants, each for an
// instruction set (crstrip's and crplus's conversion kernels, glyphwall's
// cell writers), the variants this processor can run are listed the same
// way: fastest first, the portable one last, which every processor runs.
// The program uses the first; tests and benches go through them all.
// Header-only, with no part of the C++ run time: the programs that use it
// link none.

#include <cstddef>
#include <cstdlib>

namespace arcwares {

// One variant of a job: its name in test names and bench rows, and what
// the program calls or picks by (a function, or a kind to switch on).
template <typename Use>
struct Variant {
  const char* name;
  Use use;
};

// The usable variants, in the order they were added: fastest first.
// MOST is the most any build of the program holds on any architecture.
template <typename Use, std::size_t MOST>
struct VariantList {
  Variant<Use> variant[MOST] = {};
  std::size_t count = 0;

  // Appends a variant. A list that would grow past MOST is a fault of the
  // build, so the process stops there, in every build, before it could
  // write outside variant[].
  void add(const char* name, Use use) {
    if (count >= MOST) std::abort();
    variant[count++] = {name, use};
  }

  // The variant the program uses. Every list holds the portable one.
  const Variant<Use>& fastest() const { return variant[0]; }

  const Variant<Use>* begin() const { return variant; }
  const Variant<Use>* end() const { return variant + count; }
};

}  // namespace arcwares

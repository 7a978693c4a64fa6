// Each conversion kernel this processor can run, over one block of the
// size the programs use, on the texts they meet: whether a kernel pays for
// itself against the next simpler one is judged from these figures.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "line_endings/crplus_block.h"
#include "line_endings/crstrip_block.h"
#include "line_endings/filter.h"

namespace {

using line_endings::BLOCK_SIZE;

// Lines of 0 to about 100 characters; line_end ends each, or, when
// scattered, a mix of CR LF, LF, lone CR and CR CR LF.
std::string text(const char* line_end, bool scattered) {
  std::mt19937 random(7);
  std::string out;
  while (out.size() < BLOCK_SIZE) {
    const std::size_t length = random() % 100;
    for (std::size_t i = 0; i < length; ++i) out += static_cast<char>('a' + random() % 26);
    if (!scattered) {
      out += line_end;
    } else {
      const unsigned kind = random() % 4;
      out += kind == 0 ? "\r\n" : kind == 1 ? "\n" : kind == 2 ? "\r" : "\r\r\n";
    }
  }
  out.resize(BLOCK_SIZE);
  return out;
}

struct Input {
  const char* name;
  std::string bytes;
};

const std::vector<Input>& inputs() {
  static const std::vector<Input> all = {
      {"crlf_text", text("\r\n", false)},
      {"lf_text", text("\n", false)},
      {"mixed_ends", text("", true)},
      {"short_lines", [] {
         std::string s;
         while (s.size() < BLOCK_SIZE) s += "ab\n";
         s.resize(BLOCK_SIZE);
         return s;
       }()},
  };
  return all;
}

const Input& input(int which) { return inputs()[static_cast<std::size_t>(which)]; }

void strip_kernel(benchmark::State& state, line_endings::CrstripKernel kernel, int which) {
  const std::string& bytes = input(which).bytes;
  static char block[BLOCK_SIZE];
  for (auto _ : state) {
    // The copy stands for the read that fills the block in the program.
    bytes.copy(block, BLOCK_SIZE);
    benchmark::DoNotOptimize(kernel.use(block, BLOCK_SIZE));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * BLOCK_SIZE));
}

void plus_kernel(benchmark::State& state, line_endings::CrplusKernel kernel, int which) {
  const std::string& bytes = input(which).bytes;
  static char out[line_endings::crplus_room(BLOCK_SIZE)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(kernel.use(bytes.data(), BLOCK_SIZE, out));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * BLOCK_SIZE));
}

// The copy alone, the floor under every crstrip figure.
void copy_only(benchmark::State& state) {
  const std::string& bytes = input(0).bytes;
  static char block[BLOCK_SIZE];
  for (auto _ : state) {
    bytes.copy(block, BLOCK_SIZE);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<long long>(state.iterations() * BLOCK_SIZE));
}

// Registers run for each kernel of list on input which, as
// "<program>/<kernel>/<input>".
template <typename List, typename Run>
void register_each(const char* program, const List& list, Run run, int which) {
  for (const auto& kernel : list) {
    const std::string name = std::string(program) + "/" + kernel.name + "/" + input(which).name;
    benchmark::RegisterBenchmark(name.c_str(), run, kernel, which);
  }
}

// Prints "<program> <kernel>..." with the kernels in the list's order,
// fastest first, so that scripts need not know which kernels a machine has.
template <typename List>
void print_list(const char* program, const List& list) {
  std::printf("%s", program);
  for (const auto& kernel : list) std::printf(" %s", kernel.name);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--list-kernels") == 0) {
    print_list("crstrip", line_endings::crstrip_kernels());
    print_list("crplus", line_endings::crplus_kernels());
    return 0;
  }
  benchmark::RegisterBenchmark("copy_only", copy_only);
  for (int which = 0; which < static_cast<int>(inputs().size()); ++which) {
    register_each("crstrip", line_endings::crstrip_kernels(), strip_kernel, which);
    register_each("crplus", line_endings::crplus_kernels(), plus_kernel, which);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

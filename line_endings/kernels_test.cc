// The lists of crstrip's and crplus's kernels, and the choice of the one
// each program converts with.

#include "line_endings/kernels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "line_endings/crplus_block.h"
#include "line_endings/crstrip_block.h"

namespace line_endings {
namespace {

template <typename Use, std::size_t MOST>
std::vector<std::string> names(const arcwares::VariantList<Use, MOST>& list) {
  std::vector<std::string> out;
  for (const arcwares::Variant<Use>& kernel : list) out.emplace_back(kernel.name);
  return out;
}

// Both lists in one order: fastest first, the portable kernel, which every
// processor runs, last and once; each kernel under a name of its own, as
// tests and the bench tell them apart by it.
TEST(KernelLists, EndWithThePortableKernelAndNameEachKernelOnce) {
  struct Listed {
    const char* program;
    std::vector<std::string> names;
  } lists[] = {{"crstrip", names(crstrip_kernels())}, {"crplus", names(crplus_kernels())}};
  for (const Listed& list : lists) {
    ASSERT_FALSE(list.names.empty()) << list.program;
    EXPECT_EQ(list.names.back(), "portable") << list.program;
    EXPECT_EQ(std::set<std::string>(list.names.begin(), list.names.end()).size(), list.names.size())
        << list.program;
#if defined(__x86_64__)
    // SSE2 is part of every x86_64 processor: its kernel is always listed,
    // right before the portable one.
    ASSERT_GE(list.names.size(), 2u) << list.program;
    EXPECT_EQ(list.names[list.names.size() - 2], "sse2") << list.program;
#elif defined(LINE_ENDINGS_NEON)
    // Advanced SIMD is part of every aarch64 processor: its kernel is
    // always listed, and chosen.
    EXPECT_EQ(list.names, (std::vector<std::string>{"neon", "portable"})) << list.program;
#endif
  }
}

// Lists of two kernels that count how often they are made; each test
// takes one of its own, as each list has a choice of its own.
template <int TEST>
std::atomic<int> lists_made{0};

std::size_t first(char*, std::size_t) { return 1; }
std::size_t second(char*, std::size_t) { return 2; }

template <int TEST>
CrstripKernelList counted_list() {
  ++lists_made<TEST>;
  CrstripKernelList list;
  list.add("first", first);
  list.add("second", second);
  return list;
}

TEST(FastestKernel, IsTheListsFirstAndTheListIsMadeOnce) {
  for (int call = 0; call < 3; ++call) EXPECT_EQ(fastest_kernel<counted_list<0>>(), first) << "call " << call;
  EXPECT_EQ(lists_made<0>.load(), 1);
}

// The converting threads may all convert their first block at once; under
// the ThreadSanitizer preset a choice they race on fails here.
TEST(FastestKernel, GivesThreadsThatAskAtOnceTheSameKernel) {
  constexpr int THREADS = 4;
  std::atomic<CrstripConvert*> chosen[THREADS] = {};
  std::latch start(THREADS);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      chosen[t].store(fastest_kernel<counted_list<1>>());
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < THREADS; ++t) EXPECT_EQ(chosen[t].load(), first) << "thread " << t;
  EXPECT_EQ(fastest_kernel<counted_list<1>>(), first);
}

}  // namespace
}  // namespace line_endings

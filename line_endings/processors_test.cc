#include "line_endings/processors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sched.h>
#include <string>
#include <thread>

namespace line_endings {
namespace {

TEST(ProcessorsInQuota, CountsAPartOfAProcessorAsOne) {
  const struct {
    const char* cpu_max;
    unsigned processors;
  } cases[] = {
      {"max 100000\n", 0},      // no quota
      {"100000 100000\n", 1},   // one whole processor
      {"150000 100000\n", 2},   // one and a half
      {"50000 100000\n", 1},    // half of one
      {"400000 100000", 4},     // no line feed
      {"200000 50000\n", 4},    // another period
      {"", 0},                  // nothing read
      {"100000\n", 0},          // no period
      {"100000 0\n", 0},        // a period of nothing
      {"abc 100000\n", 0},      // not a number
  };
  for (const auto& c : cases) EXPECT_EQ(processors_in_quota(c.cpu_max), c.processors) << '"' << c.cpu_max << '"';
}

TEST(UnifiedCgroup, FindsTheZeroLineAmongTheControllers) {
  const struct {
    const char* text;
    const char* path;  // null: none
  } cases[] = {
      {"0::/user.slice/session-2.scope\n", "/user.slice/session-2.scope"},
      {"12:cpu,cpuacct:/a\n1:name=systemd:/b\n0::/c/d\n", "/c/d"},
      {"0::/\n", "/"},
      {"0::/no/line/feed", "/no/line/feed"},
      {"4:memory:/x\n1:cpu:/\n", nullptr},  // version 1 alone
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const char* path = nullptr;
    const std::size_t length = unified_cgroup(c.text, &path);
    if (c.path == nullptr) {
      EXPECT_EQ(length, 0u) << c.text;
    } else {
      ASSERT_EQ(length, std::strlen(c.path)) << c.text;
      EXPECT_EQ(std::string(path, length), c.path);
    }
  }
}

TEST(HelpersToStart, AsManyAsCanRunBesideTheOthersAndNoMoreThanPay) {
  const struct {
    unsigned processors, others, wanted, helpers;
  } cases[] = {
      {1, 1, 3, 0},    // the caller's thread alone
      {2, 1, 3, 1},    // one beside it
      {2, 2, 4, 0},    // the caller's and the writer fill both
      {3, 2, 4, 1},
      {15, 1, 3, 3},   // no more than pay
      {15, 2, 4, 4},
      {15, 1, 1, 1},
      {1, 2, 4, 0},    // fewer processors than threads that run anyway
  };
  for (const auto& c : cases)
    EXPECT_EQ(helpers_to_start(c.processors, c.others, c.wanted), c.helpers)
        << c.processors << " processors, " << c.others << " others, " << c.wanted << " wanted";
}

// The process's own count follows its affinity mask (a cgroup's quota may
// cap it further, never raise it).
TEST(ProcessorsToRun, NoMoreThanTheAffinityMaskAllows) {
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  const unsigned here = processors_to_run();
  EXPECT_GE(here, 1u);
  EXPECT_LE(here, static_cast<unsigned>(CPU_COUNT(&all)));
  unsigned on_one = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(static_cast<std::size_t>(::sched_getcpu()), &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    on_one = processors_to_run();
  }).join();
  EXPECT_EQ(on_one, 1u);
}

}  // namespace
}  // namespace line_endings

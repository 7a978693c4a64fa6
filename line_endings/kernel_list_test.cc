#include "line_endings/kernel_list.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace line_endings {
namespace {

using Convert = int(int);

int identity(int x) { return x; }

KernelList<Convert> full_list() {
  KernelList<Convert> list;
  for (std::size_t i = 0; i < KernelList<Convert>::MOST; ++i) list.add("k", identity);
  return list;
}

TEST(KernelList, HoldsUpToMostKernelsInTheOrderAdded) {
  KernelList<Convert> list;
  list.add("first", identity);
  list.add("second", identity);
  ASSERT_EQ(list.count, 2u);
  EXPECT_STREQ(list.kernel[0].name, "first");
  EXPECT_STREQ(list.kernel[1].name, "second");
  EXPECT_EQ(full_list().count, KernelList<Convert>::MOST);
}

// The list lies in a record beside the count: a kernel added past MOST
// must stop the process rather than overwrite the count or what follows.
TEST(KernelListDeathTest, StopsTheProcessRatherThanWritePastTheLastPlace) {
  EXPECT_DEATH(
      {
        KernelList<Convert> list = full_list();
        list.add("one too many", identity);
      },
      "");
}

}  // namespace
}  // namespace line_endings

#include "common/variant_list.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace arcwares {
namespace {

using Convert = int(int);
constexpr std::size_t MOST = 3;
using List = VariantList<Convert*, MOST>;

int identity(int x) { return x; }
int twice(int x) { return 2 * x; }

List full_list() {
  List list;
  for (std::size_t i = 0; i < MOST; ++i) list.add("v", identity);
  return list;
}

TEST(VariantList, HoldsUpToMostVariantsInTheOrderAddedAndUsesTheFirst) {
  List list;
  list.add("fast", twice);
  list.add("portable", identity);
  ASSERT_EQ(list.count, 2u);
  EXPECT_STREQ(list.fastest().name, "fast");
  EXPECT_EQ(list.fastest().use(4), 8);
  const char* names[2] = {};
  std::size_t seen = 0;
  for (const Variant<Convert*>& variant : list) names[seen++] = variant.name;
  ASSERT_EQ(seen, 2u);
  EXPECT_STREQ(names[0], "fast");
  EXPECT_STREQ(names[1], "portable");
  EXPECT_EQ(full_list().count, MOST);
}

// The list lies in a record beside the count: a variant added past MOST
// must stop the process rather than overwrite the count or what follows.
TEST(VariantListDeathTest, StopsTheProcessRatherThanWritePastTheLastPlace) {
  EXPECT_DEATH(
      {
        List list = full_list();
        list.add("one too many", identity);
      },
      "");
}

}  // namespace
}  // namespace arcwares

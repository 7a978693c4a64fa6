// crstrip_block's kernels, every one this processor runs, held to the same
// cases: known inputs, CRs at every place around whole vector groups, and
// random text against the conversion a byte at a time.

#include "line_endings/crstrip_block.h"

#include <gtest/gtest.h>

#include "line_endings/kernel_params.h"
#include "line_endings/slow_conversions.h"

#include <random>
#include <string>
#include <vector>

namespace line_endings {
namespace {

// Every kernel the processor can run is held to the same cases.
class CrstripBlock : public ::testing::TestWithParam<CrstripKernel> {
 protected:
  // Converts a buffer of exactly text's size, so that a read or write past
  // its end is caught by the sanitizer build.
  std::string strip(const std::string& text) {
    std::vector<char> buffer(text.begin(), text.end());
    const std::size_t kept = GetParam().use(buffer.data(), buffer.size());
    EXPECT_LE(kept, buffer.size());
    return std::string(buffer.data(), kept);
  }
};

TEST_P(CrstripBlock, ConvertsTheKnownCases) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\nb", "a\nb"},
      {"a\rb", "ab"},
      {"\r\r\n", "\n"},
      {"\r", ""},
      {"\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r\r", ""},
      {"no line end at all", "no line end at all"},
      {"sixteen bytes!\r\n", "sixteen bytes!\n"},
      {std::string("a\0\r\0b\r", 6), std::string("a\0\0b", 4)},
      {"\xff\r\x8d\x0d\x0a\xe2", "\xff\x8d\x0a\xe2"},
  };
  for (const Case& c : cases) EXPECT_EQ(strip(c.in), c.out) << "input of " << c.in.size() << " bytes";
}

// Every place for one or two CRs in stretches of whole vector groups, with
// one byte more or less so that the tail is exercised too.
TEST_P(CrstripBlock, RemovesOneOrTwoCrsWhereverTheyStand) {
  for (std::size_t size : {47u, 48u, 49u, 127u, 128u, 129u}) {
    std::string base(size, 'x');
    for (std::size_t i = 0; i < size; ++i) base[i] = static_cast<char>('a' + i % 26);
    for (std::size_t first = 0; first < size; ++first) {
      for (std::size_t second = first; second < size; ++second) {
        std::string text = base;
        text[first] = '\r';
        text[second] = '\r';
        ASSERT_EQ(strip(text), strip_slowly(text)) << "size " << size << " CRs at " << first << ", " << second;
      }
    }
  }
}

TEST_P(CrstripBlock, MatchesTheByteAtATimeConversionOnRandomText) {
  std::mt19937 random(4711);
  // From no CR at all to nothing but CRs and LFs.
  for (int crs_in_64 : {0, 1, 2, 8, 32, 64}) {
    for (int round = 0; round < 200; ++round) {
      std::string text(random() % 300, '\0');
      for (char& c : text) {
        const int roll = static_cast<int>(random() % 64);
        c = roll < crs_in_64 ? '\r' : roll < crs_in_64 + 2 ? '\n' : static_cast<char>(random());
      }
      ASSERT_EQ(strip(text), strip_slowly(text)) << crs_in_64 << " in 64, round " << round;
    }
  }
}

TEST_P(CrstripBlock, KeepsTheBytesBeforeTheFirstCrInPlace) {
  char text[] = "0123456789abcdefghij\r\nrest";
  const std::size_t kept = GetParam().use(text, sizeof text - 1);
  EXPECT_EQ(std::string(text, kept), "0123456789abcdefghij\nrest");
}

INSTANTIATE_TEST_SUITE_P(Kernels, CrstripBlock, ::testing::ValuesIn(each_kernel(crstrip_kernels())), KERNEL_NAME);

}  // namespace
}  // namespace line_endings

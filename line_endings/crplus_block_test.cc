// crplus_block's kernels, every one this processor runs, held to the same
// cases: known inputs, line-end bytes at every place around whole vector
// groups, and random text against the conversion a byte at a time.

#include "line_endings/crplus_block.h"

#include <gtest/gtest.h>

#include "line_endings/kernel_params.h"
#include "line_endings/slow_conversions.h"

#include <random>
#include <string>
#include <vector>

namespace line_endings {
namespace {

// Every kernel the processor can run is held to the same cases.
class CrplusBlock : public ::testing::TestWithParam<CrplusKernel> {
 protected:
  // Converts with an input buffer of exactly text's size and an output
  // buffer of exactly the room the header promises, so that a read or
  // write past either end is caught by the sanitizer build.
  std::string plus(const std::string& text) {
    std::vector<char> in(text.begin(), text.end());
    std::vector<char> out(crplus_room(in.size()));
    const std::size_t made = GetParam().use(in.data(), in.size(), out.data());
    EXPECT_LE(made, out.size());
    return std::string(out.data(), made);
  }
};

TEST_P(CrplusBlock, ConvertsTheKnownCases) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\nb", "a\r\nb"},
      {"a\rb", "ab"},
      {"\r\r\n", "\r\n"},
      {"\n", "\r\n"},
      {"\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
      {"\n\r\n\r", "\r\n\r\n"},
      // LF CR pairs over whole groups: read in the wrong byte order, they would pass for CR LF pairs.
      {"\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r",
       "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"},
      {"sixteen bytes!!\n", "sixteen bytes!!\r\n"},
      {"\nsixteen bytes!!", "\r\nsixteen bytes!!"},
      {std::string("a\0\n\0", 4), std::string("a\0\r\n\0", 5)},
      {"\xff\n\x8a\x0d\xe2", "\xff\r\n\x8a\xe2"},
      // Short CR-LF lines, many pairs to a group, with a lone LF and a lone CR among them.
      {"ab\r\ncd\r\n\r\nef\r\ngh\r\nij\r\n\r\n\r\nkl\r\nmnop\r\n", "ab\r\ncd\r\n\r\nef\r\ngh\r\nij\r\n\r\n\r\nkl\r\nmnop\r\n"},
      {"ab\r\ncd\n\r\nef\r\ngh\r\nij\r\n\r\n\r\nkl\r\nmnop\r\n", "ab\r\ncd\r\n\r\nef\r\ngh\r\nij\r\n\r\n\r\nkl\r\nmnop\r\n"},
      {"ab\r\ncd\r\n\r\nef\rgh\r\nij\r\n\r\n\r\nkl\r\nmnop\r\n", "ab\r\ncd\r\n\r\nefgh\r\nij\r\n\r\n\r\nkl\r\nmnop\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(plus(c.in), c.out) << "input of " << c.in.size() << " bytes";
}

// Every place for one or two line-end bytes (LF and LF, LF and CR, CR and
// LF) in stretches of whole vector groups, with one byte more or less so
// that the tail is exercised too.
TEST_P(CrplusBlock, ConvertsTwoLineEndBytesWhereverTheyStand) {
  const char pairs[][2] = {{'\n', '\n'}, {'\n', '\r'}, {'\r', '\n'}};
  for (std::size_t size : {47u, 48u, 49u, 127u, 128u, 129u}) {
    std::string base(size, 'x');
    for (std::size_t i = 0; i < size; ++i) base[i] = static_cast<char>('a' + i % 26);
    for (const auto& pair : pairs) {
      for (std::size_t first = 0; first < size; ++first) {
        for (std::size_t second = first + 1; second < size; ++second) {
          std::string text = base;
          text[first] = pair[0];
          text[second] = pair[1];
          ASSERT_EQ(plus(text), plus_slowly(text)) << "size " << size << " at " << first << ", " << second;
        }
        std::string one = base;
        one[first] = pair[0];
        ASSERT_EQ(plus(one), plus_slowly(one)) << "size " << size << " at " << first;
      }
    }
  }
}

TEST_P(CrplusBlock, MatchesTheByteAtATimeConversionOnRandomText) {
  std::mt19937 random(1234);
  // From plain bytes to nothing but line-end bytes, LF text and CR-LF text alike.
  struct Mix {
    int lfs_in_64, crs_in_64;
  } mixes[] = {{0, 0}, {1, 0}, {2, 0}, {8, 0}, {64, 0}, {2, 2}, {0, 8}, {32, 32}};
  for (const Mix& mix : mixes) {
    for (int round = 0; round < 200; ++round) {
      std::string text(random() % 300, '\0');
      for (char& c : text) {
        const int roll = static_cast<int>(random() % 64);
        c = roll < mix.lfs_in_64                 ? '\n'
            : roll < mix.lfs_in_64 + mix.crs_in_64 ? '\r'
                                                   : static_cast<char>(random());
      }
      ASSERT_EQ(plus(text), plus_slowly(text)) << mix.lfs_in_64 << "/" << mix.crs_in_64 << " round " << round;
    }
  }
}

TEST_P(CrplusBlock, AllLineFeedsFillTheWholeRoom) {
  const std::string text(100, '\n');
  const std::string out = plus(text);
  EXPECT_EQ(out.size(), crplus_room(text.size()));
  EXPECT_EQ(out, plus_slowly(text));
}

INSTANTIATE_TEST_SUITE_P(Kernels, CrplusBlock, ::testing::ValuesIn(each_kernel(crplus_kernels())), KERNEL_NAME);

}  // namespace
}  // namespace line_endings

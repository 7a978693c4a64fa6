#include "block_banner/banner_renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The banner of text as the renderer writes it to a stream.
std::string draw(std::string_view text) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&data, &size);
  EXPECT_NE(out, nullptr);
  EXPECT_TRUE(hashbill::draw_block_banner(text, out));
  std::fclose(out);
  std::string result(data, size);
  std::free(data);
  return result;
}

const std::string EIGHT_EMPTY_LINES(8, '\n');

TEST(DrawBlockBanner, DrawsAbcExactly) {
  EXPECT_EQ(draw("ABC"),
            "   #    ######   #####\n"
            "  # #   #     # #     #\n"
            " #   #  #     # #\n"
            "#     # ######  #\n"
            "####### #     # #\n"
            "#     # #     # #     #\n"
            "#     # ######   #####\n"
            "\n");
}

TEST(DrawBlockBanner, SingleGlyphsKeepLeadingBlanksAndLoseTrailingOnes) {
  struct Case {
    const char* text;
    const char* banner;
  } cases[] = {
      {"A",
       "   #\n"
       "  # #\n"
       " #   #\n"
       "#     #\n"
       "#######\n"
       "#     #\n"
       "#     #\n\n"},
      {"g",
       "\n"
       "  ####\n"
       " #    #\n"
       " #\n"
       " #  ###\n"
       " #    #\n"
       "  ####\n\n"},
      {"I",
       "  ###\n"
       "   #\n"
       "   #\n"
       "   #\n"
       "   #\n"
       "   #\n"
       "  ###\n\n"},
      {"\x7f",
       "# # # #\n"
       " # # #\n"
       "# # # #\n"
       " # # #\n"
       "# # # #\n"
       " # # #\n"
       "# # # #\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(draw(c.text), c.banner) << "text \"" << c.text << "\"";
}

TEST(DrawBlockBanner, TextsWithoutInkGiveEightEmptyLines) {
  for (std::string_view text : {"", " ", "          ", "\t", "\t \x01\x1f", "\xc3\xa9", "\x80\xff"})
    EXPECT_EQ(draw(text), EIGHT_EMPTY_LINES) << "text of " << text.size() << " bytes";
}

TEST(DrawBlockBanner, EveryByteOutsideThePrintableRangeIsABlankCell) {
  // A blank cell still takes its eight columns: "A" after it lands in columns 8 to 14.
  const std::string reference = draw(" A");
  ASSERT_EQ(reference.substr(0, 12), "           #");
  for (int v = 0; v < 256; ++v) {
    if (v >= 32 && v <= 127) continue;
    std::string text(1, static_cast<char>(v));
    text += 'A';
    EXPECT_EQ(draw(text), reference) << "byte " << v;
  }
}

TEST(DrawBlockBanner, TabTakesAWholeCell) {
  // "B" in columns 16 to 22, after "A" and a blank cell.
  EXPECT_EQ(draw("A\tB"),
            "   #            ######\n"
            "  # #           #     #\n"
            " #   #          #     #\n"
            "#     #         ######\n"
            "#######         #     #\n"
            "#     #         #     #\n"
            "#     #         ######\n"
            "\n");
}

TEST(DrawBlockBanner, TwoByteCharacterTakesTwoCellsOfTheTen) {
  EXPECT_EQ(draw("\xc3\xa9" "A"), draw("  A"));
  // Five two-byte characters fill all ten cells; the "A" after them is not drawn.
  EXPECT_EQ(draw("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" "A"), EIGHT_EMPTY_LINES);
}

TEST(DrawBlockBanner, OnlyTheFirstTenBytesAreDrawn) {
  const std::string banner = draw("WWWWWWWWWWWW");
  EXPECT_EQ(banner, draw("WWWWWWWWWW"));
  std::string top;
  for (int i = 0; i < 9; ++i) top += "#     # ";
  top += "#     #";
  ASSERT_EQ(top.size(), 79u);
  EXPECT_EQ(banner.substr(0, banner.find('\n')), top);
}

TEST(DrawBlockBanner, NoLineEndsInABlankOrPassesSeventyNineCharacters) {
  for (int v = 32; v <= 127; ++v) {
    const std::string banner = draw(std::string(10, static_cast<char>(v)));
    std::size_t lines = 0;
    for (std::size_t start = 0; start < banner.size();) {
      const std::size_t end = banner.find('\n', start);
      ASSERT_NE(end, std::string::npos);
      EXPECT_LE(end - start, 79u) << "code " << v;
      if (end > start) {
        EXPECT_NE(banner[end - 1], ' ') << "code " << v;
      }
      start = end + 1;
      ++lines;
    }
    EXPECT_EQ(lines, 8u) << "code " << v;
    EXPECT_EQ(banner.back(), '\n');
    EXPECT_EQ(banner[banner.size() - 2], '\n') << "code " << v << ": the banner ends with an empty line";
  }
}

TEST(DrawBlockBanner, ReportsAStreamThatCannotBeWritten) {
  std::FILE* out = std::fopen("/dev/full", "w");
  ASSERT_NE(out, nullptr);
  std::setvbuf(out, nullptr, _IONBF, 0);
  EXPECT_FALSE(hashbill::draw_block_banner("A", out));
  std::fclose(out);
}

}  // namespace

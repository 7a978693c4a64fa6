#include "block_banner/banner_renderer.h"

#include <gtest/gtest.h>

#include "block_banner/block_glyphs.h"
#include "tests/helpers/expected_banners.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// The banner of text as the renderer writes it to a stream.
std::string draw(std::string_view text) {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* out = ::open_memstream(&data, &size);
  EXPECT_NE(out, nullptr);
  static hashbill::BannerOutput output;
  output.out = out;
  EXPECT_TRUE(hashbill::draw_block_banner(text, output));
  EXPECT_TRUE(hashbill::flush_banners(output));
  std::fclose(out);
  std::string result(data, size);
  std::free(data);
  return result;
}

const std::string EIGHT_EMPTY_LINES(8, '\n');

TEST(DrawBlockBanner, DrawsAbcExactly) { EXPECT_EQ(draw("ABC"), testsupport::HASHBILL_ABC); }

TEST(DrawBlockBanner, SingleGlyphsKeepLeadingBlanksAndLoseTrailingOnes) {
  struct Case {
    const char* text;
    std::string banner;
  } cases[] = {
      {"A", testsupport::HASHBILL_A},
      {"g", testsupport::HASHBILL_G},
      {"I",
       "  ###\n"
       "   #\n"
       "   #\n"
       "   #\n"
       "   #\n"
       "   #\n"
       "  ###\n\n"},
      {"\x7f", testsupport::HASHBILL_DEL},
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

TEST(DrawBlockBanner, TabTakesAWholeCell) { EXPECT_EQ(draw("A\tB"), testsupport::HASHBILL_A_TAB_B); }

TEST(DrawBlockBanner, TwoByteCharacterTakesTwoCellsOfTheTen) {
  EXPECT_EQ(draw("\xc3\xa9" "A"), draw("  A"));
  // Five two-byte characters fill all ten cells; the "A" after them is not drawn.
  EXPECT_EQ(draw("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" "A"), EIGHT_EMPTY_LINES);
}

TEST(DrawBlockBanner, OnlyTheFirstTenBytesAreDrawn) {
  const std::string banner = draw("WWWWWWWWWWWW");
  EXPECT_EQ(banner, draw("WWWWWWWWWW"));
  const std::string top = testsupport::hashbill_ten_w_top_row();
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

// The banner of text built the plain way, straight from the glyph strings:
// each row all cells side by side, then its trailing blanks cut.
std::string draw_slowly(std::string_view text) {
  std::string banner;
  const std::size_t cells = std::min<std::size_t>(text.size(), 10);
  for (int r = 0; r < 7; ++r) {
    std::string row;
    for (std::size_t i = 0; i < cells; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      const int index = byte >= 32 && byte <= 127 ? byte - 32 : 0;
      row.append(&hashbill::block_glyph_rows[7 * (index / 8) + r][7 * (index % 8)], 7);
      row += ' ';
    }
    row.erase(row.find_last_not_of(' ') + 1);
    banner += row + "\n";
  }
  return banner + "\n";
}

TEST(DrawBlockBanner, MatchesTheGlyphStringsForMixedTexts) {
  // Texts of every length to twelve from every byte value, so that rows
  // end in every cell, after cells without ink in that row as well.
  std::mt19937 random(5);
  for (int n = 0; n < 3000; ++n) {
    std::string text(random() % 13, ' ');
    for (char& c : text) c = static_cast<char>(random() % 3 == 0 ? ' ' + random() % 96 : random() % 256);
    ASSERT_EQ(draw(text), draw_slowly(text)) << "text of " << text.size() << " bytes, case " << n;
  }
  for (const char* text : {"-", "i.", "..........", "_ _", "T      .", "'~'", "~", " "}) {
    EXPECT_EQ(draw(text), draw_slowly(text)) << text;
  }
}

// A stream that records the size and bytes of every write it is handed.
struct RecordedWrites {
  std::vector<std::string> writes;
  std::FILE* open() {
    cookie_io_functions_t io{};
    io.write = [](void* self, const char* bytes, std::size_t size) -> ssize_t {
      static_cast<RecordedWrites*>(self)->writes.emplace_back(bytes, size);
      return static_cast<ssize_t>(size);
    };
    std::FILE* out = ::fopencookie(this, "w", io);
    std::setvbuf(out, nullptr, _IONBF, 0);
    return out;
  }
};

TEST(BannerOutput, HandsManyBannersOnInWholeBlocks) {
  // Texts of every length up to twelve, so that banners of many sizes
  // straddle the block ends.
  RecordedWrites recorded;
  static hashbill::BannerOutput output;
  output.out = recorded.open();
  std::string expected;
  for (int k = 0; k < 600; ++k) {
    const std::string text = std::string("WAg~ #x\x7f\tMi.Z").substr(0, static_cast<std::size_t>(k % 13));
    expected += draw(text);
    ASSERT_TRUE(hashbill::draw_block_banner(text, output));
  }
  ASSERT_TRUE(hashbill::flush_banners(output));
  std::fclose(output.out);
  ASSERT_GE(recorded.writes.size(), 3u);
  std::string joined;
  for (std::size_t i = 0; i < recorded.writes.size(); ++i) {
    if (i + 1 < recorded.writes.size()) {
      EXPECT_EQ(recorded.writes[i].size(), hashbill::OUTPUT_BLOCK_SIZE) << "write " << i;
    }
    joined += recorded.writes[i];
  }
  EXPECT_EQ(joined, expected);
}

TEST(BannerOutput, NothingReachesTheStreamBeforeABlockIsFullOrFlushed) {
  RecordedWrites recorded;
  static hashbill::BannerOutput output;
  output.out = recorded.open();
  ASSERT_TRUE(hashbill::draw_block_banner("ABC", output));
  EXPECT_TRUE(recorded.writes.empty());
  ASSERT_TRUE(hashbill::flush_banners(output));
  ASSERT_EQ(recorded.writes.size(), 1u);
  EXPECT_EQ(recorded.writes[0], draw("ABC"));
  std::fclose(output.out);
}

TEST(BannerOutput, ReportsAStreamThatCannotBeWritten) {
  std::FILE* out = std::fopen("/dev/full", "w");
  ASSERT_NE(out, nullptr);
  std::setvbuf(out, nullptr, _IONBF, 0);
  static hashbill::BannerOutput output;
  output.out = out;
  // Gathered, then lost when handed on: at the flush for one banner, at
  // the first full block for many.
  EXPECT_TRUE(hashbill::draw_block_banner("A", output));
  EXPECT_FALSE(hashbill::flush_banners(output));
  bool lost = false;
  for (int k = 0; k < 1000 && !lost; ++k) lost = !hashbill::draw_block_banner("WWWWWWWWWW", output);
  EXPECT_TRUE(lost);
  std::fclose(out);
}

}  // namespace

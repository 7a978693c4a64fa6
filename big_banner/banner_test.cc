/*
 * Checks banners byte for byte, mostly by comparing output held in memory with literal rows or
 * with a second banner that must look the same. The single-banner tests change a copy of the
 * built-in settings, print one text and look at the output, the mark state or the text buffer. The
 * steady-loop tests use print_banner's output, line by line, as their reference: hold_steady fills
 * the shared plan, the loop draws the input, and the output block is handed over before the bytes
 * are compared. Marks are carried from banner to banner through a MarkState, so a test that
 * compares two runs gives each its own.
 */
#include "big_banner/banner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "big_banner/font.h"
#include "big_banner/input_lines.h"
#include "big_banner/banner_test_support.h"
#include "big_banner/test_streams.h"
#include "tests/helpers/expected_banners.h"

namespace {

using namespace glyphwall;
using glyphwall_test::Output;
using glyphwall_test::Printed;
using glyphwall_test::print;
using glyphwall_test::set_marks;


// Starts from a fresh MarkState each time, so no mark string or cycle position leaks from one call
// to the next and characters mark themselves. Tests that need a mark string, or its state
// afterwards, pass their own to the three-argument print.
Printed print(std::string text, const BannerSettings& settings = BUILT_IN_SETTINGS) {
  MarkState marks;
  return print(std::move(text), settings, marks);
}

// Splits at line feeds and leaves them out, so "a\n\nb\n" gives "a", "" and "b". After the last
// line feed start must equal the output's size; a larger output means an unfinished line, which is
// reported but not returned.
std::vector<std::string> lines_of(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(out.substr(start, end - start));
  EXPECT_EQ(start, out.size()) << "output does not end in a line feed";
  return lines;
}


// Changes a copy, so BUILT_IN_SETTINGS stays as it is for the other tests. The parameter is a
// plain function pointer, so only lambdas that capture nothing can be passed.
BannerSettings with(void (*change)(BannerSettings&)) {
  BannerSettings s = BUILT_IN_SETTINGS;
  change(s);
  return s;
}

// Jammed takes one column off the nine and fat adds seven, so both together give 9 - 1 + 7 = 15.
// The last case shows that echo mode overrules both.
TEST(CellWidth, FollowsJammedFatAndEcho) {
  struct Case {
    int jammed, fat_mask, expand, width;
  } cases[] = {{OPEN, SINGLE, EXPANDED, 9},    {JAMMED, SINGLE, EXPANDED, 8}, {OPEN, DOUBLED, EXPANDED, 16},
               {JAMMED, DOUBLED, EXPANDED, 15}, {OPEN, SINGLE, ECHOED, 1},     {JAMMED, DOUBLED, ECHOED, 1}};
  for (const Case& c : cases) {
    BannerSettings s = BUILT_IN_SETTINGS;
    s.jammed = c.jammed;
    s.fat_mask = c.fat_mask;
    s.expand = c.expand;
    EXPECT_EQ(cell_width(s), c.width) << c.jammed << c.fat_mask << c.expand;
  }
}

TEST(PrintBanner, LetterIWithTheDefaults) { EXPECT_EQ(print("I").out, testsupport::GLYPHWALL_I); }

TEST(PrintBanner, LetterIJammed) {
  EXPECT_EQ(print("I", with([](BannerSettings& s) { s.jammed = JAMMED; })).out, testsupport::GLYPHWALL_I_JAMMED);
}

// The room is 40 - 3 = 37 columns and two open cells take 18. Half of the 19 left over, rounded
// down, is 9, so the lead is 3 + 9 = 12.
TEST(PrintBanner, CentredWithIndentKeepsTheLeadAcrossAnEmptyLine) {
  EXPECT_EQ(print("AB", with([](BannerSettings& s) {
              s.justify_shift = JUSTIFY_CENTRED;
              s.indent = 3;
              s.width = 40;
            })).out,
            testsupport::GLYPHWALL_AB_CENTRED);
}

TEST(PrintBanner, RightJustificationLeadsWithTheWholeSlack) {
  const auto lines = lines_of(print("III", with([](BannerSettings& s) { s.justify_shift = JUSTIFY_RIGHT; })).out);
  ASSERT_EQ(lines.size(), 9u);
  // Three open cells take 27 of the 80 columns, which leaves a lead of 53. The letter's top bar
  // starts three columns into its cell, and six blanks separate one bar from the next.
  EXPECT_EQ(lines[1], std::string(53 + 3, ' ') + "III      III      III");
}

// The capacities are 80 divided by the cell width, rounded down: 80/9 = 8, 80/8 = 10, 80/16 = 5
// and 80/15 = 5.
TEST(PrintBanner, CapacityPerPageAndCutWithoutMessage) {
  struct Case {
    int jammed, fat_mask;
    std::size_t fits;
  } cases[] = {{OPEN, SINGLE, 8}, {JAMMED, SINGLE, 10}, {OPEN, DOUBLED, 5}, {JAMMED, DOUBLED, 5}};
  const std::string text = "ABCDEFGHIJKLMNOP";
  for (const Case& c : cases) {
    BannerSettings s = BUILT_IN_SETTINGS;
    s.jammed = c.jammed;
    s.fat_mask = c.fat_mask;
    const Printed whole = print(text, s);
    EXPECT_TRUE(whole.fitted);
    // Being equal to the banner of exactly the fitting characters rules out drawing too many or
    // printing a message; differing from the banner one shorter rules out drawing too few.
    EXPECT_EQ(whole.out, print(text.substr(0, c.fits), s).out) << c.jammed << c.fat_mask;
    EXPECT_NE(whole.out, print(text.substr(0, c.fits - 1), s).out) << c.jammed << c.fat_mask;
  }
}

TEST(PrintBanner, NegativeJammedWithAMarkString) {
  MarkState marks;
  set_marks(marks, "XYZ");
  EXPECT_EQ(print("I",
                  with([](BannerSettings& s) {
                    s.polarity = NEGATIVE;
                    s.jammed = JAMMED;
                  }),
                  marks)
                .out,
            testsupport::GLYPHWALL_I_NEGATIVE_XYZ);
  // The cycle moves on one place per output line, not per mark drawn: a jammed banner has eight
  // lines, so the next one starts at place 2 of three.
  EXPECT_EQ(marks.mark_start, 8 % 3);
}

// An open cell has a border row and column on each side of the glyph. Negative fills these too, so
// the first and last lines are solid and the letter shows as blanks.
TEST(PrintBanner, NegativeOpenMarksTheWholeBorder) {
  const auto lines = lines_of(print("I", with([](BannerSettings& s) { s.polarity = NEGATIVE; })).out);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "IIIIIIIII");
  EXPECT_EQ(lines[1], "III   III");
  EXPECT_EQ(lines[2], "IIII IIII");
  EXPECT_EQ(lines[8], "IIIIIIIII");
}

TEST(PrintBanner, TallRowsRepeatWithTheMarksOnePlaceOn) {
  MarkState marks;
  set_marks(marks, "XYZ");
  const auto lines = lines_of(print("I", with([](BannerSettings& s) { s.tall_mask = DOUBLED; }), marks).out);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "   YZX");
  EXPECT_EQ(lines[2], "   ZXY");
  EXPECT_EQ(lines[3], "    Y");
  EXPECT_EQ(lines[4], "    Z");
  EXPECT_EQ(lines[15], "");
}

// The border column stays single and the glyph columns double. The bar at columns 3 to 5 therefore
// starts at 1 + 2 * 2 = 5 and is six wide, and the stem at column 4 starts at 1 + 2 * 3 = 7.
TEST(PrintBanner, FatColumnsAreWrittenTwice) {
  const auto lines = lines_of(print("I", with([](BannerSettings& s) { s.fat_mask = DOUBLED; })).out);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], "     IIIIII");
  EXPECT_EQ(lines[2], "       II");
}

// An empty text still fits, as only the page's room for one character decides that. It gives the
// full number of lines, each cut down to its line feed.
TEST(PrintBanner, EmptyTextLineCounts) {
  struct Case {
    int jammed, tall_mask, expand;
    std::size_t lines;
  } cases[] = {{OPEN, SINGLE, EXPANDED, 9},
               {JAMMED, SINGLE, EXPANDED, 8},
               {OPEN, DOUBLED, EXPANDED, 16},
               {JAMMED, DOUBLED, EXPANDED, 15},
               {OPEN, SINGLE, ECHOED, 1}};
  for (const Case& c : cases) {
    BannerSettings s = BUILT_IN_SETTINGS;
    s.jammed = c.jammed;
    s.tall_mask = c.tall_mask;
    s.expand = c.expand;
    const Printed p = print("", s);
    EXPECT_TRUE(p.fitted);
    EXPECT_EQ(p.out, std::string(c.lines, '\n'));
  }
}

TEST(PrintBanner, NegativeSelfMarkingFillsEachCellWithItsCharacter) {
  BannerSettings s = BUILT_IN_SETTINGS;
  s.polarity = NEGATIVE;
  // A blank and an underscore stay blank cells; letters upper-case; a
  // control character fills its cell with itself.
  EXPECT_EQ(lines_of(print("a_ b", s).out)[0], "AAAAAAAAA                  BBBBBBBBB");
  s.uppercase = AS_IS;
  EXPECT_EQ(lines_of(print("a", s).out)[0], "aaaaaaaaa");
  EXPECT_EQ(lines_of(print("\x01", s).out)[3], std::string(9, '\x01'));
  // In positive the same control character has no dots to mark, so it leaves nine empty lines.
  EXPECT_EQ(print("\x01 ", BUILT_IN_SETTINGS).out, std::string(9, '\n'));
}

// Calls print_banner directly, because the change to the caller's own buffer is what is checked.
// The second call reuses the layout under a narrower width, so the layout has to be worked out
// again for the changed settings.
TEST(PrintBanner, UnderscoresBecomeBlanksInTheTextItself) {
  MarkState marks;
  char text[] = "A_B";
  Output output;
  OutputBlock block(output.stream(), OutputBlock::Delivery::EACH_PIECE);
  BannerLayout layout;
  ASSERT_TRUE(print_banner(text, BUILT_IN_SETTINGS, marks, layout, block));
  EXPECT_STREQ(text, "A B");
  EXPECT_EQ(output.text(), print("A B").out);
  // Only the characters drawn: the page holds three, the fourth is cut.
  char cut[] = "AB__";
  BannerSettings narrow = BUILT_IN_SETTINGS;
  narrow.width = 27;
  ASSERT_TRUE(print_banner(cut, narrow, marks, layout, block));
  EXPECT_STREQ(cut, "AB _");
}

// 0xC1 is 0x80 above 0x41, the letter A, whose top row is a single dot at column 4. The dot is
// marked with the byte as given, not with the A.
TEST(PrintBanner, HighCodesDrawTheirLowGlyphMarkedWithThemselves) {
  const auto lines = lines_of(print("\xC1").out);
  EXPECT_EQ(lines[1], "    \xC1");
}

// A positive count puts line feeds ahead, a negative one as many reverse line feeds. Each count is
// tried expanded and echoed, since echo mode returns early and must still have the blank lines put
// first.
TEST(PrintBanner, BlankLinesAheadOfTheBanner) {
  struct Case {
    int blank_lines;
    std::string ahead;
  } cases[] = {{0, ""}, {2, "\n\n"}, {-1, "\x1b" "7"}, {-3, "\x1b" "7\x1b" "7\x1b" "7"}};
  const std::string banner = print("I").out;
  for (const Case& c : cases) {
    BannerSettings s = BUILT_IN_SETTINGS;
    s.blank_lines = c.blank_lines;
    EXPECT_EQ(print("I", s).out, c.ahead + banner) << c.blank_lines;
    s.expand = ECHOED;
    EXPECT_EQ(print("I", s).out, c.ahead + "I\n") << c.blank_lines;
  }
}

// The room is 20 - 12 = 8 columns, one short of an open cell. The refusal has to come before
// anything else: neither the three blank lines nor a move of the marks may happen.
TEST(PrintBanner, NoRoomPrintsOnlyTheMessage) {
  BannerSettings s = BUILT_IN_SETTINGS;
  s.width = 20;
  s.indent = 12;
  s.blank_lines = 3;
  MarkState marks;
  set_marks(marks, "AB");
  marks.mark_start = 1;
  const Printed p = print("X", s, marks);
  EXPECT_FALSE(p.fitted);
  EXPECT_EQ(p.out, "-i12 and -w20 allow inadequate space\n");
  EXPECT_EQ(marks.mark_start, 1);
  s.indent = 11;  // exactly one cell
  EXPECT_TRUE(print("X", s).fitted);
  s.expand = ECHOED;
  // An echoed character needs one column, so only an indent as wide as the page leaves no room.
  s.indent = 20;
  EXPECT_EQ(print("X", s).out, "-i20 and -w20 allow inadequate space\n");
}

// A cell is one column here, so the slack is the room less the characters kept: centred, 11 - 3 =
// 8, and half of it leads. Trailing blanks are dropped from the output but still count as
// characters when the lead is worked out.
TEST(PrintBanner, EchoPrintsTheTextJustifiedAndCut) {
  struct Case {
    int width, indent, justify_shift;
    const char* text;
    const char* out;
  } cases[] = {
      {80, 0, JUSTIFY_LEFT, "A_B  ", "A_B\n"},            // underscores kept, trailing blanks dropped
      {4, 0, JUSTIFY_LEFT, "ABCDEFG", "ABCD\n"},          // cut to the page
      {11, 0, JUSTIFY_CENTRED, "ABC", "    ABC\n"},       // centred: slack 8
      {12, 2, JUSTIFY_RIGHT, "ABC", "         ABC\n"},    // right: indent 2 plus slack 7
      {80, 5, JUSTIFY_LEFT, "   ", "\n"},                 // no ink, no lead
      {80, 0, JUSTIFY_LEFT, "a\tb", "a\tb\n"},            // control characters copied
  };
  for (const Case& c : cases) {
    BannerSettings s = BUILT_IN_SETTINGS;
    s.expand = ECHOED;
    s.width = c.width;
    s.indent = c.indent;
    s.justify_shift = c.justify_shift;
    EXPECT_EQ(print(c.text, s).out, c.out) << c.text;
  }
}

TEST(PrintBanner, MarkWithTextTakesThirtyCharactersOfTheWholeText) {
  BannerSettings s = BUILT_IN_SETTINGS;
  s.mark_with_text = MARKED_WITH_TEXT;
  MarkState marks;
  // The literal is split after \x01 because the e and f that follow are hex digits and would be
  // read as part of the escape. The underscore, the blank and the control character give no marks,
  // so the thirty are the 26 letters and 0 to 3, most from beyond the eight characters drawn.
  const std::string text = "ab_c d\x01" "efghijklmnopqrstuvwxyz0123456789";  // 40 characters
  const Printed p = print(text, s, marks);
  EXPECT_STREQ(marks.working_marks, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  EXPECT_EQ(marks.active_marks, marks.working_marks);
  // Eight characters drawn, marked by the cycle through the text's marks.
  MarkState expected;
  set_marks(expected, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  EXPECT_EQ(p.out, print(text.substr(0, 8), BUILT_IN_SETTINGS, expected).out);

  s.uppercase = AS_IS;
  print("x_Y", s, marks);
  EXPECT_STREQ(marks.working_marks, "xY");
  print(" _\t", s, marks);
  EXPECT_STREQ(marks.active_marks, "");  // nothing printable: self-marking
}

// Nine lines over two marks leave the start at 9 % 2 = 1, so the second banner begins with B, just
// as a fresh "BA" does. The final inequality makes sure the shift can be seen at all.
TEST(PrintBanner, MarkCycleRunsOnFromBannerToBanner) {
  MarkState marks;
  set_marks(marks, "AB");
  const std::string first = print("I", BUILT_IN_SETTINGS, marks).out;
  EXPECT_EQ(marks.mark_start, 1);  // nine lines printed
  const std::string second = print("I", BUILT_IN_SETTINGS, marks).out;
  MarkState shifted;
  set_marks(shifted, "BA");
  EXPECT_EQ(second, print("I", BUILT_IN_SETTINGS, shifted).out);
  EXPECT_NE(first, second);
}

TEST(PrintBanner, StartBeyondAShortenedStringWraps) {
  MarkState marks;
  set_marks(marks, "XY");
  // The start must be wrapped to 5 % 2 = 1 before drawing, as the line writers take it to lie
  // within the string.
  marks.mark_start = 5;  // left over from a longer string
  MarkState wrapped;
  set_marks(wrapped, "XY");
  wrapped.mark_start = 1;
  EXPECT_EQ(print("H", BUILT_IN_SETTINGS, marks).out, print("H", BUILT_IN_SETTINGS, wrapped).out);
}

// Lines short enough to be drawn where they stand are planned by their
// length alone, ahead of the run: every such length, with and without a
// carriage return, on pages that cut, centre, indent, jam and stretch
// them, under mark strings shorter and longer than a banner's lines,
// gives what print_banner gives line by line, and the marks go on from
// banner to banner as they do there.
TEST(DrawLinesUpToAFlag, ShortLinesOfEveryLengthAsPrintBannerDrawsThem) {
  std::string input;
  std::vector<std::string> texts;
  for (int length = 0; length < InputLines::SHORT_LINE; ++length) {
    // The text starts with W, so none of these lines can be taken for a flag. substr stops
    // silently at the sixteen characters there are: if SHORT_LINE grows past 17, this string must
    // grow too, or the longer lengths go untested.
    const std::string text = std::string("Wg_i Mx%7ab.cQZy").substr(0, static_cast<std::size_t>(length));
    for (const char* end : {"\n", "\r\n"}) {
      input += text + end;
      texts.push_back(text);
    }
  }
  input += "-q\n";
  // flags only labels a failure; change is what makes the settings. Each case must leave a banner
  // plain, without blank lines, echo or marking with the text, or hold_steady refuses it.
  struct Case {
    const char* flags;
    void (*change)(BannerSettings&);
  } cases[] = {
      {"built-in", [](BannerSettings&) {}},
      {"-c -i3", [](BannerSettings& s) { s.justify_shift = JUSTIFY_CENTRED; s.indent = 3; }},
      {"-r -w40", [](BannerSettings& s) { s.justify_shift = JUSTIFY_RIGHT; s.width = 40; }},
      {"-j -t", [](BannerSettings& s) { s.jammed = JAMMED; s.tall_mask = DOUBLED; }},
      {"-f -w225", [](BannerSettings& s) { s.fat_mask = DOUBLED; s.width = MAX_WIDTH; }},
      {"-n -w12", [](BannerSettings& s) { s.polarity = NEGATIVE; s.width = 12; }},
  };
  for (const Case& c : cases) {
    BannerSettings s = BUILT_IN_SETTINGS;
    c.change(s);
    // These banners have 9 or 15 lines. One or three marks divide both, so the start stays at 0,
    // while seventeen and thirty make it move from banner to banner; the empty string makes
    // characters mark themselves.
    for (const char* mark_string : {"", "*", "abc", "ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}) {
      MarkState marks;
      set_marks(marks, mark_string);
      MarkState expected_marks;
      set_marks(expected_marks, mark_string);
      std::string expected;
      for (const std::string& text : texts) expected += print(text, s, expected_marks).out;

      glyphwall_test::Input lines(input);
      char block[256];
      InputLines in(lines.stream(), block, sizeof block);
      LineBuffers buffers;
      Output output;
      OutputBlock out(output.stream(), OutputBlock::Delivery::WHOLE_BLOCKS);
      BannerLayout layout;
      SteadyBanners steady;
      // The marks must be set before this call, since steady keeps their count and points into
      // layout's written-out run. The layout must stay alive and unchanged while steady is in use.
      ASSERT_TRUE(hold_steady(s, marks, layout, steady));
      const char* flag = draw_lines_up_to_a_flag(in, buffers, steady, marks, out);
      // The block may still hold drawn banners, so it is emptied before the output is read.
      out.hand_over();
      EXPECT_EQ(output.text(), expected) << c.flags << " marks " << mark_string;
      EXPECT_EQ(marks.mark_start, expected_marks.mark_start) << c.flags << " marks " << mark_string;
      ASSERT_NE(flag, nullptr);
      EXPECT_STREQ(flag, "-q");
    }
  }
}

// Standard input's text lines drawn by the steady loop give what
// print_banner gives for each, up to the flag line, which comes back
// whole; the marks go on across the banners.
TEST(DrawLinesUpToAFlag, DrawsEachTextLineAndGivesBackTheFlagLine) {
  const std::string long_text(40, 'W');
  const std::string long_flag = "-" + long_text;
  struct Case {
    std::string input;
    std::vector<std::string> texts;
    // The third case points into long_flag, which therefore has to outlive the table. In the last
    // case the unfinished line is expected neither as a text nor as a flag.
    const char* flag;  // null: the lines run out
  } cases[] = {
      {"ab\nc_d\r\n-tf\nlater\n", {"ab", "c_d"}, "-tf"},
      {long_text + "\nshort\n-m\n", {long_text, "short"}, "-m"},
      {"one\n" + long_text + "\n" + long_flag + "\n", {"one", long_text}, long_flag.c_str()},
      {"x\ny\nno line feed", {"x", "y"}, nullptr},
  };
  for (const char* mark_string : {"", "XYZ"}) {
    for (const Case& c : cases) {
      MarkState marks;
      set_marks(marks, mark_string);
      MarkState expected_marks;
      set_marks(expected_marks, mark_string);
      std::string expected;
      for (const std::string& text : c.texts) expected += print(text, BUILT_IN_SETTINGS, expected_marks).out;

      glyphwall_test::Input input(c.input);
      // Kept small on purpose of refilling: the third input is 4 + 41 + 42 = 87 bytes, so it
      // cannot stand in the block all at once.
      char block[64];
      InputLines in(input.stream(), block, sizeof block);
      LineBuffers buffers;
      Output output;
      OutputBlock out(output.stream(), OutputBlock::Delivery::WHOLE_BLOCKS);
      BannerLayout layout;
      SteadyBanners steady;
      ASSERT_TRUE(hold_steady(BUILT_IN_SETTINGS, marks, layout, steady));
      const char* flag = draw_lines_up_to_a_flag(in, buffers, steady, marks, out);
      out.hand_over();
      EXPECT_EQ(output.text(), expected) << c.input;
      EXPECT_EQ(marks.mark_start, expected_marks.mark_start) << c.input;
      if (c.flag == nullptr) {
        EXPECT_EQ(flag, nullptr) << c.input;
      } else {
        ASSERT_NE(flag, nullptr) << c.input;
        EXPECT_STREQ(flag, c.flag);
        // The flag line must be the last one taken, so the reader's length is still that line's
        // and the text after it is left unread.
        EXPECT_EQ(in.length(), std::strlen(c.flag));
      }
    }
  }
}

}  // namespace

// The cell writers held to the banner's definition, dot by dot, each kind
// of stores this processor runs over every cell shape, mark string, lead
// and number of groups of cells; and the order of their list.

#include "big_banner/cell_writers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "big_banner/banner.h"
#include "big_banner/font.h"
#include "big_banner/banner_test_support.h"
#include "big_banner/test_streams.h"

namespace arcwares {

// A variant is named by its name in the test's output and in CTest's
// list, rather than by its bytes, which hold an address.
template <typename Use>
void PrintTo(const Variant<Use>& variant, std::ostream* out) {
  *out << variant.name;
}

}  // namespace arcwares

namespace {

using namespace glyphwall;
using glyphwall_test::print;
using glyphwall_test::set_marks;



// Dot by dot, as the banner is defined: for every written column of every
// output line, the glyph's ink decides between the mark and a blank.
std::string reference(std::string text, const BannerSettings& s, const std::string& marks, int start) {
  // Done before anything is drawn, so a self-marked underscore also takes a blank as its mark and
  // shows nothing even in negative mode.
  for (char& c : text)
    if (c == '_') c = ' ';
  const int cell = cell_width(s);
  const int room = s.width - s.indent;
  // Characters that do not fit whole are dropped: a room of 21 holds two cells of 8 columns,
  // leaving 5 columns for the shift below to share out.
  const int n = std::min<int>(static_cast<int>(text.size()), room / cell);
  const int lead = s.indent + ((room - n * cell) >> s.justify_shift);
  std::string out;
  int y = 0;
  for (int r = s.jammed; r <= 8; ++r) {
    // y counts output lines, not glyph rows, so the second copy of a doubled row takes its marks
    // one position further on.
    for (int copy = 0; copy < ((r & s.tall_mask) != 0 ? 2 : 1); ++copy, ++y) {
      std::string row(static_cast<std::size_t>(lead), ' ');
      int x = 0;
      for (int i = 0; i < n; ++i) {
        const auto code = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        char own = static_cast<char>(code);
        // Only the mark changes case; the glyph is still looked up by the original code.
        if (s.uppercase != AS_IS && own >= 'a' && own <= 'z') own = static_cast<char>(own - 'a' + 'A');
        for (int c = s.jammed; c <= 8; ++c) {
          for (int twice = 0; twice < ((c & s.fat_mask) != 0 ? 2 : 1); ++twice, ++x) {
            const char mark = marks.empty() ? own : marks[static_cast<std::size_t>(start + y + x) % marks.size()];
            row += glyph_pixel(code, r, c) == (s.polarity != NEGATIVE) ? mark : ' ';
          }
        }
      }
      const std::size_t end = row.find_last_not_of(' ');
      // A line showing nothing loses its lead as well and becomes a bare line feed.
      out += (end == std::string::npos || end < static_cast<std::size_t>(lead)) ? "" : row.substr(0, end + 1);
      out += '\n';
    }
  }
  return out;
}

// The stores this processor can run, as the writers list them.
std::vector<arcwares::Variant<CellStores>> stores_to_test() {
  const CellStoresList usable = usable_cell_stores();
  return std::vector<arcwares::Variant<CellStores>>(usable.begin(), usable.end());
}

// The shapes a cell takes, and its polarity and marking case: bit by bit,
// jammed, fat, tall, negative, as is.
BannerSettings shaped(int shape) {
  BannerSettings s = BUILT_IN_SETTINGS;
  s.jammed = (shape & 1) != 0 ? JAMMED : OPEN;
  s.fat_mask = (shape & 2) != 0 ? DOUBLED : SINGLE;
  s.tall_mask = (shape & 4) != 0 ? DOUBLED : SINGLE;
  s.polarity = (shape & 8) != 0 ? NEGATIVE : POSITIVE;
  s.uppercase = (shape & 16) != 0 ? AS_IS : UPPERCASE;
  return s;
}

// Every store the processor can run is held to the dot-by-dot definition,
// and leaves the marks where the next banner's start.
class PrintBannerStores : public ::testing::TestWithParam<arcwares::Variant<CellStores>> {};

TEST_P(PrintBannerStores, AgreesWithTheDotByDotDefinition) {
  const char* texts[] = {"Hello, World!", "a_b c", "~{|}\x7f\x01", "\xC1\xE2 9", "", "MMMMMMMMMMMMMMMMMMMMMMMMMMMM"};
  const char* mark_strings[] = {"", "*", "XYZ", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"};
  for (int shape = 0; shape < 64; ++shape) {
    BannerSettings s = shaped(shape & 31);
    s.justify_shift = (shape & 32) != 0 ? JUSTIFY_CENTRED : JUSTIFY_LEFT;
    for (const auto& [width, indent] : {std::pair{80, 0}, std::pair{225, 7}, std::pair{23, 2}}) {
      s.width = width;
      s.indent = indent;
      for (const char* marks : mark_strings) {
        for (const char* text : texts) {
          for (int start : {0, 2}) {
            MarkState state;
            set_marks(state, marks);
            state.mark_start = marks[0] == '\0' ? 0 : start % static_cast<int>(std::strlen(marks));
            const int begin = state.mark_start;
            const std::string out = print(text, s, state, GetParam().use).out;
            ASSERT_EQ(out, reference(text, s, marks, begin))
                << "shape " << shape << " width " << width << " marks " << marks << " text " << text;
            // The next banner's marks start one place on for each line.
            if (marks[0] != '\0') {
              const auto lines = static_cast<std::size_t>(std::count(out.begin(), out.end(), '\n'));
              ASSERT_EQ(static_cast<std::size_t>(state.mark_start), (begin + lines) % std::strlen(marks))
                  << "shape " << shape << " width " << width << " marks " << marks << " text " << text;
            }
          }
        }
      }
    }
  }
}

// Each writer is made for a number of groups of cells, up to
// UNROLLED_GROUPS, and one more for any number, and each for banners
// with a lead and without: every number of characters from none to past
// the unrolled ones, on a page wide enough for all, meets each of them.
TEST_P(PrintBannerStores, AgreeWithTheDefinitionAtEveryLength) {
  constexpr char LETTERS[] = "Qj_Wg ~aM8x%Ty@Kb";
  constexpr std::size_t MOST = sizeof LETTERS - 1;
  static_assert(MOST > CELL_GROUP * UNROLLED_GROUPS + 1, "more characters than the unrolled groups hold");
  for (int shape = 0; shape < 32; ++shape) {
    BannerSettings s = shaped(shape);
    s.width = MAX_WIDTH;
    for (const int indent : {0, 3, 40}) {
      s.indent = indent;
      for (const char* marks : {"", "XYZ"}) {
        for (std::size_t n = 0; n <= MOST; ++n) {
          const std::string text(LETTERS, n);
          MarkState state;
          set_marks(state, marks);
          ASSERT_EQ(print(text, s, state, GetParam().use).out, reference(text, s, marks, 0))
              << "shape " << shape << " indent " << indent << " marks " << marks << " text " << text;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, PrintBannerStores, ::testing::ValuesIn(stores_to_test()),
                         [](const auto& stores) { return std::string(stores.param.name); });

// The program draws with the first kind the list holds; every processor
// runs the last.
TEST(UsableCellStores, EndWithThePortableStoresAndBeginWithTheWidest) {
  const CellStoresList usable = usable_cell_stores();
  ASSERT_GE(usable.count, 1u);
  EXPECT_STREQ(usable.variant[usable.count - 1].name, "portable");
  EXPECT_EQ(usable.variant[usable.count - 1].use, CellStores::SIXTEEN_BYTES);
  EXPECT_EQ(usable.fastest().use, usable.count == 2 ? CellStores::THIRTY_TWO_BYTES : CellStores::SIXTEEN_BYTES);
#if defined(__aarch64__)
  // Advanced SIMD is part of every aarch64 processor.
  EXPECT_EQ(usable.count, 2u);
#elif !defined(__x86_64__)
  EXPECT_EQ(usable.count, 1u);
#endif
}

}  // namespace

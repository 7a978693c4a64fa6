// hashbill run as a user runs it: arguments in, banners on standard output.

#include "tests/helpers/expected_banners.h"
#include "tests/helpers/process_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::ProcessResult;
using testsupport::run;

// Runs the built hashbill once per argument list and compares its output, mostly byte for byte,
// with banners written out by hand. A banner is seven rows cut after their last ink plus an empty
// line, so a blank text still yields eight newlines. Banners of successive arguments are joined by
// plain string addition, which works because each one ends in its own newline.
const std::string EMPTY_BANNER(8, '\n');

const std::string& A_BANNER = testsupport::HASHBILL_A;

// Must keep the closing empty line, since the cases append this banner directly after another one.
const std::string B_BANNER =
    "######\n"
    "#     #\n"
    "#     #\n"
    "######\n"
    "#     #\n"
    "#     #\n"
    "######\n"
    "\n";

std::string twelve(char c) { return std::string(12, c); }

TEST(HashbillE2e, DrawsEachArgumentAsEightLines) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"no arguments", {}, ""},
      {"ABC", {"ABC"}, testsupport::HASHBILL_ABC},
      {"lower-case g", {"g"}, testsupport::HASHBILL_G},
      {"two arguments follow one another", {"A", "B"}, A_BANNER + B_BANNER},
      {"empty argument", {""}, EMPTY_BANNER},
      {"blank argument", {"   "}, EMPTY_BANNER},
      {"empty argument between two", {"A", "", "B"}, A_BANNER + EMPTY_BANNER + B_BANNER},
      {"tab between A and B", {"A\tB"}, testsupport::HASHBILL_A_TAB_B},
      {"two-byte character takes two blank cells",
       {"\xc3\xa9" "A"},
       "                   #\n"
       "                  # #\n"
       "                 #   #\n"
       "                #     #\n"
       "                #######\n"
       "                #     #\n"
       "                #     #\n"
       "\n"},
      {"DEL", {"\x7f"}, testsupport::HASHBILL_DEL},
      {"-h is text",
       {"-h"},
       "\n"
       "         #    #\n"
       "         #    #\n"
       " #####   ######\n"
       "         #    #\n"
       "         #    #\n"
       "         #    #\n"
       "\n"},
  };
  // Expectations here don't abort the loop, so one run reports each failing case, identified by
  // its name.
  for (const auto& c : cases) {
    const ProcessResult r = run(HASHBILL_PATH, c.args, "");
    EXPECT_EQ(r.out, c.out) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

TEST(HashbillE2e, OptionLikeArgumentsAreDrawnNotObeyed) {
  // "--help" draws its first ten bytes; "--" is a text of two dashes, not an end of options.
  const ProcessResult help = run(HASHBILL_PATH, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // Two dash cells take 16 columns and the blank first column of "h" one more, hence 17 leading
  // blanks.
  const std::string second_row = "                 #    #  ######  #       #####\n";
  EXPECT_EQ(help.out.substr(0, 1 + second_row.size()), "\n" + second_row);
  // Eight newlines mean exactly one banner, with no usage text after it.
  EXPECT_EQ(std::count(help.out.begin(), help.out.end(), '\n'), 8);
  const ProcessResult dashes = run(HASHBILL_PATH, {"--", "A"});
  EXPECT_EQ(dashes.status, 0);
  // Three blank rows, the dashes, three more blank rows and the closing empty line make eight
  // lines before A begins.
  EXPECT_EQ(dashes.out,
            "\n\n\n"
            " #####   #####\n"
            "\n\n\n\n" + A_BANNER);
}

TEST(HashbillE2e, TwelveCapitalsDrawOnlyTheFirstTen) {
  const ProcessResult r = run(HASHBILL_PATH, {twelve('W')});
  EXPECT_EQ(r.status, 0);
  // Without any newline, npos + 1 wraps to 0 and the empty prefix fails the comparison.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), testsupport::hashbill_ten_w_top_row() + "\n");
  // Covers the rows below the top one: twelve letters must print exactly what ten do.
  EXPECT_EQ(r.out, run(HASHBILL_PATH, {std::string(10, 'W')}).out);
}

TEST(HashbillE2e, StandardInputIsNotRead) {
  // Were the input drawn too, a B would follow the A.
  const ProcessResult r = run(HASHBILL_PATH, {"A"}, "B\n");
  EXPECT_EQ(r.out, A_BANNER);
  EXPECT_EQ(r.status, 0);
}

// Banners lost to a full device, a closed output or a broken pipe, one
// banner and many, and nothing to write to either: StreamFaults in
// tests/all_programs/fault_injection_e2e_test.cc.

}  // namespace

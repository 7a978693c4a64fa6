#include "big_banner/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "big_banner/settings.h"
#include "big_banner/test_streams.h"
#include "tests/helpers/expected_banners.h"

namespace {

using namespace glyphwall;

struct Result {
  int status;
  std::string out;
};

// One whole run over the arguments (argv[0] added), stdin from input,
// starting from settings and leaving in them what the run made of them.
Result run(const std::vector<std::string>& args, const std::string& input, RunSettings& settings) {
  std::vector<std::vector<char>> storage;
  storage.emplace_back(std::vector<char>{'g', 'l', 'y', 'p', 'h', 'w', 'a', 'l', 'l', '\0'});
  for (const std::string& arg : args) {
    storage.emplace_back(arg.begin(), arg.end());
    storage.back().push_back('\0');
  }
  std::vector<char*> argv;
  for (auto& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);
  glyphwall_test::Input in(input);
  glyphwall_test::Output out;
  OutputBlock block(out.stream(), OutputBlock::Delivery::WHOLE_BLOCKS);
  const int status = run_glyphwall(static_cast<int>(storage.size()), argv.data(), in.stream(), block, settings);
  return {status, out.text()};
}

// The same from the built-in settings.
Result run(const std::vector<std::string>& args, const std::string& input = "") {
  RunSettings settings;
  return run(args, input, settings);
}

std::string banner(const std::vector<std::string>& args) { return run(args).out; }

const char W_MESSAGE[] = "W flag needs numeric 1:225, e.g: -w80\n";
const char I_MESSAGE[] = "I flag needs numeric >= 0, e.g: -i0\n";
const char M_MESSAGE[] = "M flag needs mark string, e.g: -m ABC\n";
const char EOF_MESSAGE[] = "EOF on std input\n";

TEST(ParseFlagNumber, ReadsWhatStandsBehindTheLetter) {
  struct Case {
    const char* flag;
    bool fits;
    std::int32_t value;
    int used;  // characters behind the letter taken
  } cases[] = {
      {"-w80", true, 80, 2},
      {"-w80x", true, 80, 2},
      {"-w", true, 0, 0},
      {"-w-", true, 0, 1},
      {"-w+80", true, 0, 0},
      {"-w-5", true, -5, 2},
      {"-w--5", true, 0, 1},
      {"-w007", true, 7, 3},
      {"-w2147483647", true, 2147483647, 10},
      {"-w-2147483648", true, -2147483647 - 1, 11},
      {"-w2147483648", false, 0, 10},
      {"-w-2147483649", false, 0, 11},
      {"-w99999999999999999999999", false, 0, 23},
  };
  for (const Case& c : cases) {
    const char* cursor = c.flag + 1;
    const auto value = parse_flag_number(cursor);
    EXPECT_EQ(value.has_value(), c.fits) << c.flag;
    if (value) {
      EXPECT_EQ(*value, c.value) << c.flag;
    }
    EXPECT_EQ(cursor - (c.flag + 1), c.used) << c.flag;
  }
}

TEST(Driver, NoArgumentsPrintTheUsageText) {
  const Result r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, testsupport::GLYPHWALL_USAGE);
  EXPECT_EQ(run({""}).status, 0);
}

// A lone flag argument is the first argument and so becomes the default.
TEST(Driver, EachFlagSetsItsField) {
  struct Case {
    const char* flag;
    void (*expect)(BannerSettings&);
  } cases[] = {
      {"-w225", [](BannerSettings& s) { s.width = 225; }},
      {"-w1", [](BannerSettings& s) { s.width = 1; }},
      {"-W80i4", [](BannerSettings& s) { s.indent = 4; }},
      {"-i", [](BannerSettings& s) { s.indent = 0; }},
      {"-b-8ils", [](BannerSettings& s) { s.blank_lines = -8; }},
      {"-b3", [](BannerSettings& s) { s.blank_lines = 3; }},
      {"-c", [](BannerSettings& s) { s.justify_shift = JUSTIFY_CENTRED; }},
      {"-rl", [](BannerSettings& s) { s.justify_shift = JUSTIFY_LEFT; }},
      {"-R", [](BannerSettings& s) { s.justify_shift = JUSTIFY_RIGHT; }},
      {"-j", [](BannerSettings& s) { s.jammed = JAMMED; }},
      {"-jo", [](BannerSettings& s) { s.jammed = OPEN; }},
      {"-t", [](BannerSettings& s) { s.tall_mask = DOUBLED; }},
      {"-tv", [](BannerSettings& s) { s.tall_mask = SINGLE; }},
      {"-F", [](BannerSettings& s) { s.fat_mask = DOUBLED; }},
      {"-fh", [](BannerSettings& s) { s.fat_mask = SINGLE; }},
      {"-k", [](BannerSettings& s) { s.mark_with_text = MARKED_WITH_TEXT; }},
      {"-kd", [](BannerSettings& s) { s.mark_with_text = MARKED_AS_SET; }},
      {"-ks", [](BannerSettings& s) { s.mark_with_text = MARKED_AS_SET; }},
      {"-a", [](BannerSettings& s) { s.uppercase = AS_IS; }},
      {"-au", [](BannerSettings& s) { s.uppercase = UPPERCASE; }},
      {"-n", [](BannerSettings& s) { s.polarity = NEGATIVE; }},
      {"-np", [](BannerSettings& s) { s.polarity = POSITIVE; }},
      {"-e", [](BannerSettings& s) { s.expand = ECHOED; }},
      {"-EX", [](BannerSettings& s) { s.expand = EXPANDED; }},
      {"-jqxyz", [](BannerSettings& s) { s.jammed = JAMMED; }},
      {"-tfow72", [](BannerSettings& s) {
         s.tall_mask = DOUBLED;
         s.fat_mask = DOUBLED;
         s.width = 72;
       }},
  };
  for (const Case& c : cases) {
    BannerSettings expected = BUILT_IN_SETTINGS;
    c.expect(expected);
    RunSettings settings;
    EXPECT_EQ(run({c.flag}, "", settings).out,
              std::string(static_cast<std::size_t>(std::max(expected.blank_lines, 0)), '\n'))
        << c.flag;
    EXPECT_TRUE(settings.default_settings == expected) << c.flag;
    EXPECT_TRUE(settings.working_settings == expected) << c.flag;
  }
}

TEST(Driver, FlagMessages) {
  struct Case {
    const char* flag;
    std::string out;
  } cases[] = {
      {"-w0", W_MESSAGE},
      {"-w226", W_MESSAGE},
      {"-w-5", W_MESSAGE},
      {"-w", W_MESSAGE},
      {"-w+8", std::string(W_MESSAGE) + "Illegal flag \"+\", ignored\nIllegal flag \"8\", ignored\n"},
      {"-w99999999999", W_MESSAGE},
      {"-i-1", I_MESSAGE},
      {"-i99999999999", I_MESSAGE},
      {"-y", "Illegal flag \"y\", ignored\n"},
      {"-Z", "Illegal flag \"Z\", ignored\n"},
      {"-j8", "Illegal flag \"8\", ignored\n"},
      {"--", "Illegal flag \"-\", ignored\n"},
      {"- j", "Illegal flag \" \", ignored\n"},
      {"-\xE9", "Illegal flag \"\xE9\", ignored\n"},
      {"-m", M_MESSAGE},
  };
  for (const Case& c : cases) {
    const Result r = run({c.flag});
    EXPECT_EQ(r.out, c.out) << c.flag;
    EXPECT_EQ(r.status, 0) << c.flag;
  }
}

TEST(Driver, RejectedNumbersKeepTheValueInForce) {
  RunSettings settings;
  run({"-w40w0i5i-1b7b99999999999"}, "", settings);
  EXPECT_EQ(settings.default_settings.width, 40);
  EXPECT_EQ(settings.default_settings.indent, 5);
  EXPECT_EQ(settings.default_settings.blank_lines, 7);
}

TEST(Driver, FirstFlagArgumentIsGlobal) {
  EXPECT_EQ(banner({"-c", "ONE", "TWO"}), banner({"-c", "ONE"}) + banner({"-c", "TWO"}));
}

TEST(Driver, LaterFlagsHoldForTheNextTextOnly) {
  EXPECT_EQ(banner({"ONE", "-c", "TWO", "SIX"}), banner({"ONE"}) + banner({"-c", "TWO"}) + banner({"SIX"}));
}

TEST(Driver, GlobalFlagMakesTheWorkingSettingsTheDefaults) {
  const std::string expected = banner({"ONE"}) + banner({"-c", "TWO"}) + banner({"-c", "SIX"});
  EXPECT_EQ(banner({"ONE", "-c", "-g", "TWO", "SIX"}), expected);
  EXPECT_EQ(banner({"ONE", "-gc", "TWO", "SIX"}), expected);
  EXPECT_EQ(banner({"ONE", "-cqg", "TWO", "SIX"}), banner({"ONE"}) + banner({"-c", "TWO"}) + banner({"SIX"}));
}

TEST(Driver, SettingsAccumulateOverFlagArguments) {
  EXPECT_EQ(banner({"ONE", "-c", "-j", "TWO", "SIX"}), banner({"ONE"}) + banner({"-cj", "TWO"}) + banner({"SIX"}));
}

TEST(Driver, NoRoomKeepsTheNarrowSettings) {
  const std::string no_room = "-i0 and -w5 allow inadequate space\n";
  EXPECT_EQ(banner({"ONE", "-w5", "TWO", "SIX"}), banner({"ONE"}) + no_room + no_room);
  // The flag's -c also survives until something is printed.
  EXPECT_EQ(banner({"ONE", "-ci76", "TWO", "-i0", "SIX", "TEN"}),
            banner({"ONE"}) + "-i76 and -w80 allow inadequate space\n" + banner({"-c", "SIX"}) + banner({"TEN"}));
}

TEST(Driver, NumberInTheNextArgumentIsAText) {
  EXPECT_EQ(banner({"-w", "80"}), std::string(W_MESSAGE) + banner({"80"}));
}

TEST(Driver, BlankLinesBecomeTheDefaultAndCloseTheRun) {
  const std::string one = banner({"ONE"});
  EXPECT_EQ(banner({"-b2", "ONE"}), "\n\n" + one + "\n\n");
  EXPECT_EQ(banner({"ONE", "-b2"}), one + "\n\n");
  EXPECT_EQ(banner({"ONE", "-b2", "ONE"}), one + "\n\n" + one);
  EXPECT_EQ(banner({"-b-2", "ONE"}), "\x1b" "7\x1b" "7" + one);
}

TEST(Driver, MarkStringTakesTheNextArgument) {
  const Result r = run({"-jmn", "NUTS", "I"});
  EXPECT_EQ(r.out, banner({"-jn", "-m", "NUTS", "I"}));
  EXPECT_NE(r.out, banner({"-jn", "I"}));
  // The mark argument may begin with a minus sign; it is no text.
  EXPECT_EQ(banner({"-m", "-j", "I"}).find("Illegal"), std::string::npos);
  EXPECT_EQ(banner({"-m", "-j", "I"}), banner({"-m", "J-", "-s", "-m", "-j", "I"}));
}

TEST(Driver, MarkStringKeepsThirtyPrintableCharacters) {
  RunSettings settings;
  run({"-m", "A B\tC\x7f" "D\xE9" "EFGHIJKLMNOPQRSTUVWXYZ0123456789abcdef"}, "", settings);
  EXPECT_STREQ(settings.marks.global_marks, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
  EXPECT_EQ(settings.marks.active_marks, settings.marks.global_marks);
  RunSettings blanks;
  run({"-m", "   "}, "", blanks);
  EXPECT_STREQ(blanks.marks.global_marks, "");
  EXPECT_EQ(banner({"-m", "   ", "I"}), banner({"I"}));
}

TEST(Driver, MarkFlagAtTheEndPrintsItsMessageOnly) {
  EXPECT_EQ(banner({"I", "-m"}), banner({"I"}) + M_MESSAGE);
  EXPECT_EQ(banner({"-mj", "I"}), banner({"-m", "I", "-j"}));
}

TEST(Driver, GlobalMarksCycleOnAcrossBanners) {
  // Nine lines after the first banner: the second starts on B.
  EXPECT_EQ(banner({"-m", "AB", "I", "I"}), banner({"-m", "AB", "I"}) + banner({"-m", "BA", "I"}));
  // A per-argument string starts afresh, and the global one comes back at
  // its start.
  EXPECT_EQ(banner({"-m", "AB", "I", "-m", "XY", "I", "I"}),
            banner({"-m", "AB", "I"}) + banner({"-m", "XY", "I"}) + banner({"-m", "AB", "I"}));
}

TEST(Driver, SelfMarkingForOneArgument) {
  EXPECT_EQ(banner({"-m", "AB", "-s", "I"}), banner({"I"}));
  EXPECT_EQ(banner({"-m", "AB", "I", "-s", "I", "I"}),
            banner({"-m", "AB", "I"}) + banner({"I"}) + banner({"-m", "AB", "I"}));
}

TEST(Driver, MarkWithTextThenGlobalTakesThatText) {
  EXPECT_EQ(banner({"ONE", "-k", "TWO", "-g", "SIX"}),
            banner({"ONE"}) + banner({"-k", "TWO"}) + banner({"-m", "TWO", "SIX"}));
}

TEST(Driver, OneStdinLineBetweenArguments) {
  EXPECT_EQ(run({"ONE", "-", "TWO"}, "A\nB\n").out, banner({"ONE"}) + banner({"A"}) + banner({"TWO"}));
}

TEST(Driver, LastDashTakesEveryLine) {
  EXPECT_EQ(run({"ONE", "-"}, "A\nB\n\nC\n").out,
            banner({"ONE"}) + banner({"A"}) + banner({"B"}) + banner({""}) + banner({"C"}));
}

TEST(Driver, EmptyStdinEndsTheRun) {
  const Result r = run({"ONE", "-", "TWO"}, "");
  EXPECT_EQ(r.out, banner({"ONE"}) + EOF_MESSAGE);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(run({"-b1", "ONE", "-", "TWO"}, "").out, "\n" + banner({"ONE"}) + EOF_MESSAGE + "\n");
}

TEST(Driver, StdinLinesAreFlagsOrTexts) {
  EXPECT_EQ(run({"-"}, "-c\nONE\nTWO\n").out, banner({"-c", "ONE", "TWO"}));
  EXPECT_EQ(run({"ONE", "-"}, "-c\nTWO\nSIX\n").out, banner({"ONE", "-c", "TWO", "SIX"}));
  // A lone "-" line is an empty flag argument, not a request for input.
  EXPECT_EQ(run({"-", "TWO"}, "-\nSIX\n").out, banner({"TWO"}));
}

TEST(Driver, MarkArgumentFromStdin) {
  EXPECT_EQ(run({"-m", "-", "I"}, "XYZ\n").out, banner({"-m", "XYZ", "I"}));
  EXPECT_EQ(run({"-"}, "-jm\nXYZ\nI\n").out, banner({"-jm", "XYZ", "I"}));
  // Two mark lines read for one flag line leave the flag line whole.
  EXPECT_EQ(run({"-"}, "-mmjn\nAB\nCD\nI\n").out, banner({"-mmjn", "AB", "CD", "I"}));
  // End of input: both messages, and the command line goes on.
  EXPECT_EQ(run({"-m", "-", "I"}, "").out, std::string(EOF_MESSAGE) + M_MESSAGE + banner({"I"}));
}

TEST(Driver, MarkFlagsAndTheGlobalStepInteract) {
  // -m clears -k: the string marks the text, not the text itself.
  EXPECT_EQ(banner({"-k", "-m", "AB", "TEXT"}), banner({"-m", "AB", "TEXT"}));
  // -k keeps printable characters only, bytes of 128 and above included.
  EXPECT_EQ(banner({"-k", "A\xe9" "B"}), banner({"-m", "AB", "A\xe9" "B"}));
  // A global step keeps the cycle's position: nine lines in, "AB" is on B.
  EXPECT_EQ(banner({"-m", "AB", "I", "-g", "I"}), banner({"-m", "AB", "I"}) + banner({"-m", "BA", "I"}));
  // Q ends the scan as q does.
  EXPECT_EQ(banner({"-jQxyz", "I"}), banner({"-j", "I"}));
}

TEST(Driver, FlagLineFromStdinSurvivesTheMarkLinesItReads) {
  // The second mark line lands in the buffer the flag line came in; the
  // flag letters after it must still be the flag line's own.
  EXPECT_EQ(run({"-j", "-"}, "-mmn\nAB\nLONGMARKS\nI\n").out, banner({"-j", "-mmn", "AB", "LONGMARKS", "I"}));
  EXPECT_EQ(banner({"-j", "-mmn", "AB", "LONGMARKS", "I"}), banner({"-jn", "-m", "LONGMARKS", "I"}));
}

// Text lines of standard input, one after another, are drawn without
// the checks each banner otherwise gets: they must come out as the same
// texts given as arguments, flag lines between them and all, and leave
// the marks' cycle where those leave it.
TEST(Driver, StdinTextLinesDrawAsTheSameArgumentsWould) {
  const std::string long_line(130, 'x');
  struct Case {
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> same_as;
  } cases[] = {
      // Flag lines change the settings for the next text, or for good.
      {{"-"}, "ONE\nTWO\n-c\nSIX\nTEN\n-gjr\nAB\nCD\n", {"ONE", "TWO", "-c", "SIX", "TEN", "-gjr", "AB", "CD"}},
      // Flag lines short and long, one ended by a carriage return, one
      // taking the place of two long texts.
      {{"-"},
       "ONE\nABCDEFGHIJKLMNOPQRS\nABCDEFGHIJKLMNOPQRS\n-c\r\nTWO\n-jjjjjjjjjjjjjjjjjjjr\nSIX\n",
       {"ONE", "ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOPQRS", "-c", "TWO", "-jjjjjjjjjjjjjjjjjjjr", "SIX"}},
      {{"-i3", "ONE", "-"}, "TWO\n-tf\nSIX\nTEN\n", {"-i3", "ONE", "TWO", "-tf", "SIX", "TEN"}},
      // The cycle goes on over the texts, across flag lines, and through a
      // string for one text and a shorter global one.
      {{"-m", "abcde", "-"},
       "I\nII\n-j\nIII\n-m\nXY\nIV\nV\n-gm\nPQ\nVI\nVII\n",
       {"-m", "abcde", "I", "II", "-j", "III", "-m", "XY", "IV", "V", "-gm", "PQ", "VI", "VII"}},
      {{"-n", "-"}, "AB\nCD\n-s\nEF\nGH\n", {"-n", "AB", "CD", "-s", "EF", "GH"}},
      // Settings under which a banner is more than drawn, among texts.
      {{"-"},
       "A\n-b2\nB\nC\n-gk\nD\nE\n-gde\nF\nG\n-gxw5\nH\n-w80\nI\n",
       {"A", "-b2", "B", "C", "-gk", "D", "E", "-gde", "F", "G", "-gxw5", "H", "-w80", "I"}},
      // Line ends, empty lines, a NUL, underscores, a long line, a last
      // line without its line feed, a lone "-" line (a flag argument with
      // no flags, as "-q" is).
      {{"-w225", "-"},
       std::string("A_B\r\n\nXY\0Z\n-\n", 13) + long_line + "\nEND\nLAST",
       {"-w225", "A_B", "", "XY", "-q", long_line.substr(0, 120), "END"}},
  };
  for (const Case& c : cases) {
    RunSettings from_lines, from_arguments;
    std::strcpy(from_lines.marks.global_marks, "XYZ");
    std::strcpy(from_arguments.marks.global_marks, "XYZ");
    EXPECT_EQ(run(c.args, c.input, from_lines).out, run(c.same_as, "", from_arguments).out) << c.input;
    EXPECT_EQ(from_lines.marks.mark_start, from_arguments.marks.mark_start) << c.input;
  }
}

TEST(Driver, StdinLineLimitsAndLineEnds) {
  const std::string long_line(130, 'x');
  const std::string first120(120, 'x');
  struct Case {
    std::string input;
    std::string out;  // echoed on a 225-column page
  } cases[] = {
      {long_line + "\n", first120 + "\n"},
      {long_line + "\nabc\n", first120 + "\nabc\n"},
      {first120 + "\n", first120 + "\n"},
      {first120 + "\r\n", first120 + "\n"},
      {first120 + "\n\n", first120 + "\n\n"},
      {first120.substr(1) + "\r\n", first120.substr(1) + "\n"},
      {long_line, first120 + "\n"},  // cut at 120: the line is used
      {"ab\r\ncd\n", "ab\ncd\n"},
      {"a\rb\n", "a\rb\n"},
      {"a\r\r\n", "a\r\n"},
      {"ab\ncd", "ab\n"},  // a last line without its line feed is not used
  };
  for (const Case& c : cases) EXPECT_EQ(run({"-ew225", "-"}, c.input).out, c.out) << c.input;
}

TEST(Driver, RunStartsFromTheDefaultsItIsGiven) {
  RunSettings settings;
  settings.default_settings.jammed = JAMMED;
  settings.default_settings.polarity = NEGATIVE;
  settings.working_settings.width = 5;  // replaced by the defaults at the start
  std::strcpy(settings.marks.global_marks, "XYZ");
  settings.marks.mark_start = 2;  // a run's cycle starts at 0
  EXPECT_EQ(run({"I"}, "", settings).out, testsupport::GLYPHWALL_I_NEGATIVE_XYZ);
  EXPECT_EQ(settings.marks.mark_start, 8 % 3);
}

TEST(Driver, StateDoesNotLeakFromOneRunToTheNext) {
  const std::string fresh = banner({"I"});
  run({"-m", "AB", "-g", "-cjw40b2", "I", "-"}, "");
  EXPECT_EQ(banner({"I"}), fresh);
  EXPECT_EQ(run({"-", "I"}, "").out, EOF_MESSAGE);
}

// On a terminal each banner must be on the screen before glyphwall waits
// for the next line; elsewhere output may wait for a whole block.
TEST(Driver, EachPieceShowsEveryBannerBeforeTheNextLineIsRead) {
  const std::string a = banner({"A"}), b = banner({"B"});
  struct Case {
    OutputBlock::Delivery delivery;
    std::vector<std::size_t> shown_at_each_read;
  } cases[] = {
      {OutputBlock::Delivery::EACH_PIECE, {0, a.size(), a.size() + b.size()}},
      {OutputBlock::Delivery::WHOLE_BLOCKS, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    glyphwall_test::Recorder out;
    std::vector<std::size_t> shown;
    glyphwall_test::LineByLine in({"A\n", "B\n"}, [&] { shown.push_back(out.bytes().size()); });
    char program[] = "glyphwall", dash[] = "-";
    char* argv[] = {program, dash, nullptr};
    OutputBlock block(out.stream(), c.delivery);
    EXPECT_EQ(run_glyphwall(2, argv, in.stream(), block), 0);
    EXPECT_EQ(shown, c.shown_at_each_read);
    EXPECT_EQ(out.bytes(), a + b);
  }
}

}  // namespace

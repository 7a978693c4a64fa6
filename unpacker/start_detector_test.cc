/*
 * Checks the search for a script's first line from the bottom up: the wildcard matcher and the
 * line reader alone, then the whole search over inputs held in memory. A table of cases compares
 * result, stream position and the exact text on standard error, and further tests go through the
 * word lists and the bytes allowed after a cut line, using a helper that returns those three
 * results together. The string behind an input has to outlive its stream, and standard error is
 * captured around the search call alone. A last test lets the search end a child process on a read
 * error.
 */
#include "unpacker/start_detector.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "unpacker/program.h"

namespace peelarc {
namespace {


// The stream reads the string's own bytes, so the caller must keep the string alive and unchanged
// until fclose. The size is passed explicitly, so NUL bytes inside the input are read like others.
// An empty string takes /dev/null instead, because fmemopen may refuse a size of zero.
std::FILE* open_input(std::string& bytes) {
  if (bytes.empty()) return std::fopen("/dev/null", "r");
  return ::fmemopen(bytes.data(), bytes.size(), "r");
}

// The cases with repeated letters make the matcher go back to its last star: "aaab" against "*aab"
// fails at the third a, where b is wanted, starts again from the second a and matches. A backslash
// is an ordinary byte here, so "a\*b" does not match "a*b".
TEST(WildcardLineMatch, StarMatchesAnyRunAndEverythingElseItself) {
  struct Case {
    const char* text;
    const char* pattern;
    bool match;
  } cases[] = {
      {"---- CUT HERE ----\n", "*CUT*HERE*", true},
      {"CUTHERE", "*CUT*HERE*", true},
      {"please cut along here\n", "*cut*here*", true},
      {"cut and cut again\n", "*cut*cut*", true},
      {"cut\n", "*cut*cut*", false},
      {"Cut Here\n", "*cut*here*", false},
      {"Cut Here\n", "*CUT*HERE*", false},
      {"HERE then CUT\n", "*CUT*HERE*", false},
      {"--tear-here--", "*tear*here*", true},
      {"a*b", "a*b", true},
      {"a*b", "a\\*b", false},
      {"", "", true},
      {"", "*", true},
      {"x", "", false},
      {"abc", "abc", true},
      {"abcd", "abc", false},
      {"abc", "abcd", false},
      {"aaab", "*aab", true},
      {"mississippi", "*iss*ppi", true},
      {"mississippi", "m*iss*ss*pi", true},
      {"mississippi", "m*x*", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcard_line_match(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

TEST(ReadLinePiece, GivesLinesWithTheirLineFeedAndSplitsLongOnes) {
  // The explicit length 5 keeps the NUL and what follows it; built from the literal alone, the
  // string would stop after "ab".
  std::string bytes = std::string("ab\0c\n", 5) + std::string(10, 'x') + "\nend";
  std::FILE* in = open_input(bytes);
  char piece[8];
  EXPECT_EQ(read_line_piece(in, piece, sizeof piece), 5);
  // Compared by length, since a C string comparison would stop at the NUL.
  EXPECT_EQ(std::string(piece, 5), std::string("ab\0c\n", 5));
  EXPECT_EQ(read_line_piece(in, piece, sizeof piece), 7);  // capacity less the terminator
  EXPECT_STREQ(piece, "xxxxxxx");
  // The ten x's come as 7 and then 3, the second piece also taking the line feed: 4 bytes.
  EXPECT_EQ(read_line_piece(in, piece, sizeof piece), 4);
  EXPECT_STREQ(piece, "xxx\n");
  // A last line without a line feed is still given, and only the read after it returns 0.
  EXPECT_EQ(read_line_piece(in, piece, sizeof piece), 3);
  EXPECT_STREQ(piece, "end");
  EXPECT_EQ(read_line_piece(in, piece, sizeof piece), 0);
  EXPECT_STREQ(piece, "");
  std::fclose(in);
}

// When found is false, position is not compared and its 0 is a filler. The name becomes part of
// the test's name, so it must be unique and made of letters, digits or underscores.
struct SearchCase {
  const char* name;
  std::string input;
  long start;
  bool found;
  long position;  // where the input stands after a true result
  std::string warnings;
};

class LocateScriptStart : public testing::TestWithParam<SearchCase> {};

TEST_P(LocateScriptStart, FindsTheStartOrWarns) {
  const SearchCase& c = GetParam();
  start_diagnostics("peelarc", false);
  // The parameter is const and fmemopen wants a writable pointer, hence the copy.
  std::string bytes = c.input;
  std::FILE* in = open_input(bytes);
  testing::internal::CaptureStderr();
  bool found = locate_script_start("in.shar", in, c.start);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warnings);
  EXPECT_EQ(found, c.found);
  if (c.found && found) {
    EXPECT_EQ(std::ftell(in), c.position);
    // The next read gives the script's first line.
    std::string rest(bytes.substr(static_cast<std::size_t>(c.position)));
    char line[HEADER_LINE_BUFFER];
    ASSERT_GT(read_line_piece(in, line, sizeof line), 0);
    // rfind with position 0 can match only at the front, so this asks whether the rest of the
    // input begins with the line just read.
    EXPECT_EQ(rest.rfind(line, 0), 0u);
  }
  std::fclose(in);
}

// No line here may begin with a script start word or a C source word, or match a cut pattern; a
// line such as "if you like" would end the search inside the header.
const std::string MAIL_HEADER =
    "From: someone@example.org\nSubject: a program\nTo: everyone\n\nHere it is, enjoy.\n";
const std::string NO_COMMANDS = "peelarc: Found no shell commands in in.shar\n";
const std::string C_CODE = "peelarc: in.shar looks like raw C code, not a shell archive\n";
const std::string NOTHING_AFTER_CUT = "peelarc: Found no shell commands after `cut' in in.shar\n";
// The quoted piece still has its own line feed and the message ends with another, so callers pass
// the line with its "\n" and one more is added here.
std::string refused_after_cut(const std::string& line) {
  return "peelarc: in.shar is probably not a shell archive\npeelarc: The `cut' line was followed by: " + line +
         "\n";
}
// The longest piece one read can give, 5119 bytes.
const long LONG_SPLIT = static_cast<long>(HEADER_LINE_BUFFER - 1);

// What a failure names the case by, in place of the bytes of the record.
void PrintTo(const SearchCase& c, std::ostream* out) {
  *out << c.name << ": from byte " << c.start << " of " << testing::PrintToString(c.input);
}

// Positions are the byte counts of the lines skipped: "Cut Here\n" and "Upper\n" give 9 + 6 = 15.
// Several cases pin the order of the tests: C words come before "#", script starts come before cut
// patterns, and after a cut the C words no longer count. A start of 7 is just past "exit 0\n";
// running out from there is silent unless a cut line was seen. In the last case the "#" at byte
// 5119 is inside a line but opens the second piece, so it is taken as the start.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateScriptStart,
    testing::Values(
        SearchCase{"EmptyInput", "", 0, false, 0, NO_COMMANDS},
        SearchCase{"InterpreterLineAtByteZero", "#!/bin/sh\necho hi\n", 0, true, 0, ""},
        SearchCase{"MailHeaderSkipped", MAIL_HEADER + "echo x - a\n", 0, true, long(MAIL_HEADER.size()), ""},
        SearchCase{"ColonLine", "text\n: run me\n", 0, true, 5, ""},
        SearchCase{"SedCatIf", "x\nsed s/a/b/\n", 0, true, 2, ""},
        SearchCase{"CatWord", "x\ncat > f\n", 0, true, 2, ""},
        SearchCase{"IfWord", "x\nif test -f a\n", 0, true, 2, ""},
        SearchCase{"IncludeIsC", "#include <stdio.h>\nint main;\n", 0, false, 0, C_CODE},
        SearchCase{"SpacedDefineIsC", "text\n# define X 1\n", 0, false, 0, C_CODE},
        SearchCase{"IfndefIsC", "#ifndef X\n", 0, false, 0, C_CODE},
        SearchCase{"CommentIsC", "/* a comment */\n#!/bin/sh\n", 0, false, 0, C_CODE},
        SearchCase{"TwoBlanksIncludeIsScript", "#  include\n", 0, true, 0, ""},
        SearchCase{"HashIfIsScript", "#if X\n", 0, true, 0, ""},
        SearchCase{"IndentedOrBareEchoIsNoStart", "  echo x\necho\necho\tx\n", 0, false, 0, NO_COMMANDS},
        SearchCase{"HashLineWithCutHereIsTheStart", "#---- CUT HERE ----\necho\n", 0, true, 0, ""},
        SearchCase{"MixedCaseCutIsPlainText", "Cut Here\nUpper\n#x\n", 0, true, 15, ""},
        SearchCase{"CutThenEmptyLinesThenHash", "-- cut here --\n\n\n#!/bin/sh\n", 0, true, 17, ""},
        SearchCase{"CutThenUpperCaseLine", "--- CUT HERE ---\nSubject: x\n", 0, false, 0,
                   refused_after_cut("Subject: x\n")},
        SearchCase{"CutThenSed", "cut here\nsed 's/^X//' > f\n", 0, true, 9, ""},
        SearchCase{"CutThenExit", "tear here\nexit 0\n", 0, true, 10, ""},
        SearchCase{"CutThenIncludeIsTheStart", "cut here\n#include <x>\n", 0, true, 9, ""},
        SearchCase{"SecondCutLineRefused", "cut here\n--- CUT HERE ---\n", 0, false, 0,
                   refused_after_cut("--- CUT HERE ---\n")},
        SearchCase{"CutAtTheEnd", "text\ncut here\n", 0, false, 0, NOTHING_AFTER_CUT},
        SearchCase{"CutAtTheEndAfterNonZeroStart", "exit 0\ntext\ncut here\n", 7, false, 0, NOTHING_AFTER_CUT},
        SearchCase{"NonZeroStartRunsOutSilently", "exit 0\ntrailing words\n", 7, false, 0, ""},
        SearchCase{"NonZeroStartFindsTheNextArchive", "exit 0\nSubject: two\n#!/bin/sh\n", 7, true, 20, ""},
        SearchCase{"CarriageReturnLineIsNotEmpty", "cut here\r\n\r\n#x\r\n", 0, false, 0, refused_after_cut("^M\n")},
        SearchCase{"LongHeaderLineReadInPieces", std::string(LONG_SPLIT, 'x') + "#" + std::string(879, 'y') + "\n",
                   0, true, LONG_SPLIT, ""}),
    [](const testing::TestParamInfo<SearchCase>& param) { return std::string(param.param.name); });

struct Outcome {
  bool found;
  long position;
  std::string warnings;
};

Outcome search(const std::string& input) {
  start_diagnostics("peelarc", false);
  std::string bytes = input;
  std::FILE* in = open_input(bytes);
  testing::internal::CaptureStderr();
  Outcome o;
  o.found = locate_script_start("in.shar", in, 0);
  o.warnings = testing::internal::GetCapturedStderr();
  // Read before the stream is closed; after a false result it is merely where reading stopped.
  o.position = std::ftell(in);
  std::fclose(in);
  return o;
}

TEST(LocateScriptStartWords, EveryCSourceWordRefusesTheInput) {
  for (const char* word : {"#include", "# include", "#define", "# define", "#ifdef", "# ifdef", "#ifndef",
                           "# ifndef", "/*"}) {
    Outcome o = search(std::string("Subject: x\n") + word + " X\n#!/bin/sh\n");
    EXPECT_FALSE(o.found) << word;
    EXPECT_EQ(o.warnings, C_CODE) << word;
  }
}

TEST(LocateScriptStartWords, EveryCutPatternStartsTheAfterCutRules) {
  // Refused after a cut line, an upper-case line shows that the cut was seen.
  for (const char* cut : {"-- CUT HERE --", "-- cut here --", "-- TEAR HERE --", "-- tear here --",
                          "-- CUT CUT --", "-- cut cut --"}) {
    // Were the cut line not recognised, "Upper" would be skipped as header text and the search
    // would succeed at "#!/bin/sh".
    Outcome o = search(std::string(cut) + "\nUpper\n#!/bin/sh\n");
    EXPECT_FALSE(o.found) << cut;
    EXPECT_EQ(o.warnings, refused_after_cut("Upper\n")) << cut;
  }
}

TEST(LocateScriptStartWords, OnlyHashColonAndLowerCaseStartAScriptAfterACut) {
  for (char first : {'#', ':', 'a', 'm', 'z'}) {
    Outcome o = search(std::string("cut here\n") + first + "rest\n");
    EXPECT_TRUE(o.found) << first;
    // 9 is the length of "cut here\n": the stream is put back to the start of the accepted line.
    EXPECT_EQ(o.position, 9) << first;
    EXPECT_EQ(o.warnings, "") << first;
  }
  // The refused line is quoted with its control bytes escaped (the tests run in the C locale).
  const struct {
    // The backquote and the brace are the ASCII neighbours of a and z, so they catch a range that
    // is one too wide.
    char first;
    std::string shown;
  } refused[] = {
      {'{', "{"}, {'`', "`"}, {'@', "@"},   {'A', "A"},       {'Z', "Z"},        {'0', "0"},
      {' ', " "}, {'\t', "\t"}, {'\r', "^M"}, {'\x80', "M-^@"}, {'\xfa', "\xfa"},
  };
  for (const auto& [first, shown] : refused) {
    Outcome o = search("cut here\n" + std::string(1, first) + "rest\n");
    EXPECT_FALSE(o.found) << int(first);
    // The failure message gives the byte as a number, as some of these do not print.
    EXPECT_EQ(o.warnings, refused_after_cut(shown + "rest\n")) << int(first);
  }
}

TEST(LocateScriptStartWords, ANulByteEndsAHeaderPieceForTheWords) {
  // The piece is still read through its line feed, so the position stays exact.
  Outcome o = search(std::string("ab\0#x\n#y\n", 9));
  EXPECT_TRUE(o.found);
  // The first piece is 6 bytes long although its text ends after "ab"; counting only up to the NUL
  // would give 2 and a wrong position.
  EXPECT_EQ(o.position, 6);
}

TEST(LocateScriptStartDeathTest, ReadErrorEndsTheProgramWithTheInputName) {
  start_diagnostics("peelarc", false);
  // The statement runs in a child process, so its exit does not end the test run. Opening a
  // directory for reading succeeds and the first read fails, which must end the program and not
  // pass for an empty input.
  EXPECT_EXIT(
      {
        std::FILE* dir = std::fopen("/", "r");
        locate_script_start("somedir", dir, 0);
      },
      testing::ExitedWithCode(1), "^peelarc: somedir: Is a directory\n$");
}

}  // namespace
}  // namespace peelarc

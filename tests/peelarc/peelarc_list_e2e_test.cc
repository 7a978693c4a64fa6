// peelarc --list, run as a user runs it: it must show exactly what a real
// run would hand to each shell, and run nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/helpers/peelarc_test_support.h"
#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"

namespace {

using testsupport::file_exists;
using testsupport::Invocation;
using testsupport::list_tree;
using testsupport::peelarc;
using testsupport::ProcessResult;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::with_spool_number_hidden;
using testsupport::write_file;
using namespace std::string_literals;

// Takes args by value, so the list the caller passed stays as it was. The recording test relies on
// this to build its --list run from the same arguments as its real run.
std::vector<std::string> with(std::vector<std::string> args, const std::string& option) {
  args.insert(args.begin(), option);
  return args;
}

TEST(PeelarcList, ShowsWhereTheScriptLiesAndRunsNothing) {
  TempDir dir;
  write_file(dir / "mail.shar",
             "From: a@example.org\n"
             "Subject: tools\n"
             "\n"
             "--- cut here ---\n"
             "#!/bin/sh\n"
             "echo x - made.txt\n"
             "echo made > made.txt\n"
             "touch \"$HOME/../escaped\"\n"
             "exit 0\n"
             "-- \n"
             "signature\n");
  ProcessResult r = run_process(peelarc({"--list", "mail.shar"}, dir.path()));
  EXPECT_EQ(r.out, "mail.shar:\n  5-11 #!/bin/sh\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The input being the only entry left in the working directory proves that the redirection to
  // made.txt was not carried out.
  EXPECT_THAT(list_tree(dir.path()), testing::ElementsAre("mail.shar"));
}

TEST(PeelarcList, AProseLineTakenAsTheStartIsPlainToSee) {
  // A hostile or careless first line cannot reach the terminal as control
  // sequences: every byte outside printable ASCII is shown in octal.
  TempDir dir;
  Invocation proc = peelarc({"--list"}, dir.path());
  proc.input = "Hello all,\nif you get the chance, try this \x1b]0;owned\x07\xc3\xa9\\\r\n#!/bin/sh\necho a\n";
  ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, "standard input:\n  2-4 if you get the chance, try this \\033]0;owned\\007\\303\\251\\\\\\015\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(PeelarcList, SplitModeListsEveryArchiveWithItsOwnLines) {
  TempDir dir;
  write_file(dir / "both.shar",
             "Subject: part 1\n"  // 1
             "\n"                 // 2
             "#!/bin/sh\n"        // 3
             "echo a > a\n"       // 4
             "exit 0\n"           // 5
             "\n"                 // 6
             "Subject: part 2\n"  // 7
             "-- cut here --\n"   // 8
             ": part two\n"       // 9
             "echo b > b\n"       // 10
             "exit 0\n"           // 11
             "trailing words\n");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--list", "both.shar"}, "both.shar:\n  3-12 #!/bin/sh\n"},
      {{"--list", "-e", "both.shar"}, "both.shar:\n  3-5 #!/bin/sh\nboth.shar:\n  9-11 : part two\n"},
      // The lines after each split line are searched again: "exit 0" starts no script.
      {{"-E", "echo", "--li", "both.shar"}, "both.shar:\n  3-4 #!/bin/sh\nboth.shar:\n  9-10 : part two\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = run_process(peelarc(c.args, dir.path()));
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, "") << c.args[1];
    EXPECT_EQ(r.status, 0) << c.args[1];
  }
  // The runs above share one directory, so checking once after the loop covers them all.
  EXPECT_FALSE(file_exists(dir / "a"));
  EXPECT_FALSE(file_exists(dir / "b"));
}

TEST(PeelarcList, HelpNamesTheOptionAndEveryAbbreviationStaysAsItWas) {
  TempDir dir;
  // Kept for comparison: --list followed by --help must print this same text.
  const ProcessResult help = run_process(peelarc({"--help"}, dir.path()));
  const struct {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"--list", "--help"}, help.out, "", 0},
      {{"--l", "--version"}, "peelarc - Nimbo arcwares 4.2.1\n", "", 0},
      {{"--list=yes"}, "",
       "peelarc: option '--list' doesn't allow an argument\nTry `peelarc --help' for more information.\n", 1},
      {{"--lists"}, "", "peelarc: unrecognized option '--lists'\nTry `peelarc --help' for more information.\n", 1},
  };
  EXPECT_THAT(help.out,
              testing::HasSubstr("\n      --list                  show where each script starts and ends; run nothing\n"));
  for (const auto& c : cases) {
    ProcessResult r = run_process(peelarc(c.args, dir.path()));
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, c.status) << c.args[0];
  }
  // Each long option still answers to its first letter.
  const ProcessResult d = run_process(peelarc({"--d", "no-such-dir"}, dir.path()));
  // The message quotes the argument, which shows that --d was taken as the option that names a
  // directory.
  EXPECT_EQ(d.err, "peelarc: Cannot chdir to `no-such-dir'\n");
  for (const char* prefix : {"--e", "--f", "--o", "--s=x"}) {
    ProcessResult r = run_process(peelarc({prefix, "--list", "/dev/null"}, dir.path()));
    // Reaching this message means the prefix was accepted: an unknown option would have stopped
    // the run with a usage error and status 1.
    EXPECT_EQ(r.err, "peelarc: Found no shell commands in /dev/null\n") << prefix;
    EXPECT_EQ(r.status, 0) << prefix;
  }
}

// A stand-in for sh, first on PATH, that keeps what each shell would have
// received in received.1, received.2, ... and runs none of it.
void install_recording_shell(const TempDir& bin, const TempDir& record) {
  // The number is one more than the count of files already in record, worked out before cat's
  // redirection creates the new one: an empty directory gives received.1. This holds as long as
  // shells run one after another and record receives no other files. The path stands in single
  // quotes, so it must not contain one.
  write_file(bin / "sh", "#!/bin/sh\nn=$(($(ls '" + record.path() + "' | wc -l) + 1))\nexec cat > '" +
                             record.path() + "/received.'$n\n");
  ::chmod((bin / "sh").c_str(), 0755);
}

// The input's lines first to last (counted from 1), as bytes.
std::string lines_of(const std::string& text, long first, long last) {
  // Each line before first must end in a newline. If find fails, npos + 1 wraps to 0 and the count
  // would start again from the top of the text.
  std::size_t begin = 0;
  for (long line = 1; line < first; ++line) begin = text.find('\n', begin) + 1;
  std::size_t end = begin;
  for (long line = first; line <= last && end < text.size(); ++line) {
    std::size_t feed = text.find('\n', end);
    end = feed == std::string::npos ? text.size() : feed + 1;
  }
  return text.substr(begin, end - begin);
}

// The test's own rendering of how the listing shows a first line. Bytes are read as unsigned char
// because a negative char would be widened by %o to far more than three digits; 0xc3 must give
// \303.
std::string escaped(const std::string& bytes) {
  std::string shown;
  for (unsigned char byte : bytes) {
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", byte);
    shown += byte == '\\' ? std::string("\\\\") : byte >= 0x20 && byte < 0x7f ? std::string(1, byte) : octal;
  }
  return shown;
}

// One input and the arguments to try it with. When on_standard_input is false the test writes the
// input to in.shar and adds that name after args; otherwise it pipes the input in and leaves args
// alone.
struct SameAsARunCase {
  std::string name;
  std::string input;  // empty: a file of the corpus
  std::vector<std::string> args;
  bool on_standard_input = false;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes
// of the struct.
void PrintTo(const SameAsARunCase& c, std::ostream* os) { *os << c.name; }

std::vector<SameAsARunCase> same_as_a_run_cases() {
  const std::string two = "Subject: 1\n\n#!/bin/sh\necho a\nexit 0\nSubject: 2\n\n# b\necho b\nexit 0\n";
  // The NulBytes literal needs its s suffix: converted from a plain char pointer, the string would
  // end at the first NUL. LongLines puts "exit 0 here" after 16390 x's on the same line, and ends
  // in a line with no newline.
  std::vector<SameAsARunCase> cases = {
      {"MailedWhole", "From: x\n\n-- cut here --\n\n#!/bin/sh\necho a\nexit 0\n-- \nsig", {}},
      {"TwoSplit", two, {"-e"}},
      {"TwoWhole", two, {}},
      {"TwoSplitOnStandardInput", two, {"-e"}, true},
      {"ThroughAPipeNamedAsFile", two, {"-e", "/dev/stdin"}, true},
      {"EverySplitLine", "echo one\nexit 1\necho two\n", {"-E", ""}},
      {"RefusedAfterTheFirst", "#!/bin/sh\nexit 0\n-- cut here --\nPATH=/bin\n#!/bin/sh\nexit 0\n", {"-e"}},
      {"CSource", "#include <stdio.h>\necho hi\n", {}},
      {"NoCommands", "just prose\n", {}},
      {"Empty", "", {}, true},
      {"CarriageReturns", "# crlf\r\necho a\r\nexit 0\r\n", {"-e"}},
      {"NulBytes", "#!/bin/sh\nprintf 'a\0b'\nexit 0\n\n: \0 more\n"s, {"-e"}},
      {"LongLines", "#!/bin/sh\n" + std::string(2 * 8195, 'x') + "exit 0 here\n: next\n" + std::string(9000, 'y'), {"-e"}},
  };
  // Each corpus file gives two cases, without and with -e. Their names use the first two
  // characters of the file name, so a file called 07-x would give Corpus07 and Corpus07Split.
  // Those two characters must differ between files and be valid in a test name, as GoogleTest
  // rejects duplicate names.
  for (const auto& entry : std::filesystem::directory_iterator(testsupport::test_data("peelarc/corpus"))) {
    std::string file = entry.path().filename();
    std::string name = "Corpus" + file.substr(0, 2);
    cases.push_back({name, "", {}});
    cases.push_back({name + "Split", "", {"-e"}});
    // Fills in both cases just pushed from a single read of the file.
    cases.back().input = cases[cases.size() - 2].input = read_file(entry.path());
  }
  return cases;
}

class PeelarcListSameAsARun : public testing::TestWithParam<SameAsARunCase> {};

// Runs the same input twice, first for real with the recording shell and then with --list, and
// checks the listing against what the shells received. No expected ranges are written down, so a
// new case needs only an input and arguments.
TEST_P(PeelarcListSameAsARun, EachRangeIsWhatItsShellGets) {
  const SameAsARunCase& c = GetParam();
  TempDir dir, bin, record, tmp;
  install_recording_shell(bin, record);
  std::vector<std::string> args = c.args;
  if (!c.on_standard_input) {
    write_file(dir / "in.shar", c.input);
    args.push_back("in.shar");
  }
  auto run_with = [&](const std::vector<std::string>& a) {
    Invocation proc = peelarc(a, dir.path());
    // The recording sh must come first to be picked up, while the system directories stay on PATH
    // because that script itself calls ls, wc and cat.
    proc.env["PATH"] = bin.path() + ":/usr/bin:/bin";
    proc.env["TMP"] = tmp.path();
    if (c.on_standard_input) proc.input = c.input;
    return run_process(proc);
  };
  const ProcessResult real = run_with(args);
  const ProcessResult listed = run_with(with(args, "--list"));

  // The same warnings and status; the name lines, each followed by its range.
  EXPECT_EQ(listed.err, real.err);
  EXPECT_EQ(listed.status, real.status);
  // Counted after both runs, so a shell started by --list would add a file here and send the loop
  // below past the end of the listing, where it fails.
  const std::size_t shells = list_tree(record.path()).size();
  std::string expected;
  std::size_t at = 0;
  for (std::size_t shell = 1; shell <= shells; ++shell) {
    const std::string name_line = real.out.substr(at, real.out.find('\n', at) + 1 - at);
    at += name_line.size();
    const std::string received = read_file(record / ("received." + std::to_string(shell)));
    // Find the range in the listing, then hold it against what was received.
    const std::size_t line_at = expected.size() + name_line.size();
    // Stops the test before the pointer below is formed from an offset beyond the listing.
    ASSERT_GT(listed.out.size(), line_at) << "shell " << shell;
    long first = 0, last = 0;
    ASSERT_EQ(std::sscanf(listed.out.c_str() + line_at, "  %ld-%ld ", &first, &last), 2) << "shell " << shell;
    // This is the check on the numbers themselves. The expected text below is built from the range
    // the listing gave, so the final comparison could not catch a wrong one.
    EXPECT_EQ(lines_of(c.input, first, last), received) << "shell " << shell;
    const std::string first_line = received.substr(0, received.find('\n'));
    // The cut is made on raw bytes before escaping: a first line of 5120 bytes shows 5119 of them
    // and then "...", and the escaped text may be longer than that.
    expected += name_line + "  " + std::to_string(first) + "-" + std::to_string(last) + " " +
                escaped(first_line.substr(0, 5119)) + (first_line.size() > 5119 ? "..." : "") + "\n";
  }
  // With every name line used up, the run named exactly as many archives as it started shells. For
  // input with no script, both counts are zero and the listing must be empty.
  EXPECT_EQ(at, real.out.size()) << "the stand-in shell prints nothing";
  EXPECT_EQ(listed.out, expected);
  // Neither run may leave its spool file behind.
  EXPECT_THAT(list_tree(tmp.path()), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Inputs, PeelarcListSameAsARun, testing::ValuesIn(same_as_a_run_cases()),
                         [](const testing::TestParamInfo<SameAsARunCase>& param) { return param.param.name; });

// A missing file ends the run, so the second a.shar in the first case is not listed, though the
// range already printed for the first one stays.
TEST(PeelarcList, StatusesAreThoseOfARun) {
  TempDir dir, tmp;
  write_file(dir / "a.shar", "#!/bin/sh\necho a > a\n");
  ASSERT_EQ(::mkdir((dir / "adir").c_str(), 0755), 0);
  const struct {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  } cases[] = {
      {{"--list", "a.shar", "missing.shar", "a.shar"}, "a.shar:\n  1-2 #!/bin/sh\n",
       "peelarc: missing.shar: No such file or directory\n", 1},
      {{"--list", "adir"}, "", "peelarc: adir: Is a directory\n", 1},
      {{"--list", "-d", "no-such-dir", "a.shar"}, "", "peelarc: Cannot chdir to `no-such-dir'\n", 2},
  };
  for (const auto& c : cases) {
    ProcessResult r = run_process(peelarc(c.args, dir.path()));
    EXPECT_EQ(r.out, c.out) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_EQ(r.status, c.status) << c.args[1];
  }
  // The spool's own failures too.
  Invocation limited = peelarc({"--list"}, dir.path());
  // The input is 200011 bytes, well over the 65536-byte limit set below, so the spool file cannot
  // hold it and no range is printed.
  limited.input = "#!/bin/sh\n" + std::string(200000, '#') + "\n";
  limited.env["TMP"] = tmp.path();
  limited.file_size_limit = 65536;
  ProcessResult r = run_process(limited);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(with_spool_number_hidden(r.err), "peelarc: " + tmp.path() + "/peel.NNNNN: File too large\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(file_exists(dir / "a"));
}

}  // namespace

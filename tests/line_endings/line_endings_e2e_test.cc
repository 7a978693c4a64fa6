// crstrip and crplus as users run them: real processes, pipes, files and a
// real sh. Both filters go through the same tests, each with its own data.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "line_endings/slow_conversions.h"
#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"

namespace {

using testsupport::Invocation;
using testsupport::run;
using testsupport::run_process;

struct Conversion {
  std::vector<std::string> args;
  std::string in, out;
};

struct Filter {
  std::string name;
  std::string path;
  std::string usage;
  std::string (*reference)(const std::string&);  // the filter's output, a byte at a time
  std::vector<Conversion> conversions;
  std::string pieces_in, pieces_out;  // line ends split across reads when trickled
  std::string sample;                 // a small text in the filter's input form
};

// Lines of printable text with LF, CR-LF, lone CR and CR CR LF ends and
// runs of empty lines, long enough to need many reads.
std::string mixed_text(std::size_t size) {
  std::mt19937 random(11);
  std::string text;
  while (text.size() < size) {
    for (std::size_t i = random() % 90; i > 0; --i) text += static_cast<char>(' ' + random() % 95);
    const unsigned kind = random() % 10;
    text += kind == 0 ? "\r" : kind == 1 ? "\r\r\n" : kind < 6 ? "\r\n" : kind == 6 ? "\n\n\n" : "\n";
  }
  return text;
}

const Filter CRSTRIP = {
    "crstrip",
    CRSTRIP_PATH,
    "Usage: crstrip < dostextfile > unixtextfile\n",
    line_endings::strip_slowly,
    {
        {{}, "", ""},
        {{}, "a\r\nb\r\n", "a\nb\n"},
        {{}, "a\nb", "a\nb"},
        {{}, "a\rb", "ab"},
        {{}, "\r\r\n", "\n"},
        {{}, "last line\r", "last line"},
        {{}, std::string("\0\r\n\xff\r", 5), std::string("\0\n\xff", 3)},
        // Arguments that do not begin with "-" are ignored, and so is everything after them.
        {{"notes.txt"}, "a\r\nb\r\n", "a\nb\n"},
        {{"notes.txt", "-h"}, "a\r\n", "a\n"},
        {{""}, "a\r\n", "a\n"},
    },
    "one\r\ntwo\r\r\n\r\nthree\rfour\r\n",
    "one\ntwo\n\nthreefour\n",
    "a\r\nb\r\n",
};

const Filter CRPLUS = {
    "crplus",
    CRPLUS_PATH,
    // Its own line end goes out as CR LF like every other.
    "Usage: crplus < unixtextfile > dostextfile\r\n",
    line_endings::plus_slowly,
    {
        {{}, "", ""},
        {{}, "a\nb\n", "a\r\nb\r\n"},
        {{}, "a\r\nb\r\n", "a\r\nb\r\n"},  // already CR-LF text comes out unchanged
        {{}, "a\nb", "a\r\nb"},            // no line end is added
        {{}, "a\rb", "ab"},
        {{}, "\r\r\n", "\r\n"},
        {{}, "\n\n", "\r\n\r\n"},
        {{}, "last line\r", "last line"},
        {{}, std::string("\0\n\xff\r", 4), std::string("\0\r\n\xff", 4)},
        {{"notes.txt"}, "a\nb\n", "a\r\nb\r\n"},
        {{"notes.txt", "-h"}, "a\n", "a\r\n"},
        {{""}, "a\n", "a\r\n"},
    },
    "one\ntwo\r\r\n\nthree\rfour\r\n",
    "one\r\ntwo\r\n\r\nthreefour\r\n",
    "a\nb\n",
};

class LineEndFilter : public testing::TestWithParam<Filter> {
 protected:
  const Filter& filter() const { return GetParam(); }
  Invocation proc(const std::string& input) const {
    Invocation s;
    s.path = filter().path;
    s.argv = {filter().name};
    s.input = input;
    return s;
  }
  std::string error(const std::string& what) const { return filter().name + ": " + what + "\n"; }
};

TEST_P(LineEndFilter, ConvertsLineEnds) {
  for (const Conversion& c : filter().conversions) {
    auto r = run(filter().path, c.args, c.in);
    EXPECT_EQ(r.out, c.out) << c.args.size() << " arguments, " << c.in.size() << " input bytes";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_P(LineEndFilter, FirstArgumentBeginningWithDashGivesTheUsageLine) {
  const std::vector<std::vector<std::string>> arg_lists = {{"-h"}, {"-"}, {"--"}, {"--help"}, {"-x", "file"}};
  for (const auto& args : arg_lists) {
    auto r = run(filter().path, args, filter().sample);
    EXPECT_EQ(r.out, filter().usage) << args[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
}

TEST_P(LineEndFilter, UsageLineLeavesStandardInputUnread) {
  // The shell's cat goes on from wherever the filter left the shared file offset.
  testsupport::TempDir dir;
  testsupport::write_file(dir / "in", filter().sample);
  Invocation s;
  s.path = "/bin/sh";
  s.argv = {"sh", "-c", "\"$0\" -h; echo \"status $?\"; cat", testsupport::for_shell(filter().path)};
  s.stdin_path = dir / "in";
  auto r = run_process(s);
  EXPECT_EQ(r.out, filter().usage + "status 1\n" + filter().sample);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST_P(LineEndFilter, ConvertsAFileOfManyBlocks) {
  testsupport::TempDir dir;
  const std::string text = mixed_text(3'000'000);
  testsupport::write_file(dir / "in.txt", text);
  Invocation s = proc("");
  s.stdin_path = dir / "in.txt";
  s.stdout_path = dir / "out.txt";
  auto r = run_process(s);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(testsupport::read_file(dir / "out.txt") == filter().reference(text));
}

// The sizes around the first block written and the first handed to the
// writing thread: nothing, one byte, one page, and just past one and two
// blocks of reading, to a file and to a pipe.
TEST_P(LineEndFilter, ConvertsInputsOfEverySizeAroundABlock) {
  const std::size_t sizes[] = {0, 1, 4096, 4097, 524'287, 524'289, 1'048'577};
  for (std::size_t size : sizes) {
    const std::string text = mixed_text(size).substr(0, size);
    Invocation piped = proc(text);
    auto r = run_process(piped);
    EXPECT_TRUE(r.out == filter().reference(text)) << size << " bytes to a pipe";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);

    testsupport::TempDir dir;
    Invocation to_file = proc(text);
    to_file.stdout_path = dir / "out.txt";
    r = run_process(to_file);
    EXPECT_TRUE(testsupport::read_file(dir / "out.txt") == filter().reference(text)) << size << " bytes to a file";
    EXPECT_EQ(r.status, 0);
  }
}

TEST_P(LineEndFilter, ConvertsInputArrivingInPiecesThroughAPipe) {
  // Pieces of one and of three bytes split every CR LF pair across reads.
  for (std::size_t piece : {1u, 3u}) {
    Invocation s = proc(filter().pieces_in);
    s.trickle = piece;
    auto r = run_process(s);
    EXPECT_EQ(r.out, filter().pieces_out) << "pieces of " << piece;
    EXPECT_EQ(r.status, 0);
  }
  Invocation big = proc(mixed_text(500'000));
  big.trickle = 4093;
  auto r = run_process(big);
  EXPECT_TRUE(r.out == filter().reference(big.input));
  EXPECT_EQ(r.status, 0);
}

// Converted text and the usage line lost to a full device, a closed output
// or a broken pipe, nothing to write to a closed output, and a closed
// standard input: StreamFaults in tests/all_programs/fault_injection_e2e_test.cc.

TEST_P(LineEndFilter, UnreadableInputIsAReadError) {
  testsupport::TempDir dir;
  Invocation directory = proc("");
  directory.stdin_path = dir.path();
  auto r = run_process(directory);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, error("read error: Is a directory"));
  EXPECT_EQ(r.status, 1);
}

// What a failure names the case by: the program, not the bytes of the record.
void PrintTo(const Filter& filter, std::ostream* out) { *out << filter.name << " (" << filter.path << ")"; }

INSTANTIATE_TEST_SUITE_P(Filters, LineEndFilter, testing::Values(CRSTRIP, CRPLUS),
                         [](const testing::TestParamInfo<Filter>& param) { return param.param.name; });

}  // namespace

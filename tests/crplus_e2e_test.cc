// crplus as users run it: real processes, pipes, files and a real sh.

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

#include "tests/process_runner.h"
#include "tests/temp_dir.h"

namespace {

using testsupport::ProcessSpec;
using testsupport::run;
using testsupport::run_process;

// Its own line end goes out as CR LF like every other.
const std::string USAGE = "Usage: crplus < unixtextfile > dostextfile\r\n";

// argv holds the program's own name first, so a test that passes arguments appends them after it,
// as the lost output cases do; run() is given its arguments without that name.
ProcessSpec crplus(const std::string& input) {
  ProcessSpec spec;
  spec.path = CRPLUS_PATH;
  spec.argv = {"crplus"};
  spec.input = input;
  return spec;
}

// Lines of printable text with LF, CR-LF, lone CR and CR CR LF ends and
// runs of empty lines, long enough to need many reads.
std::string mixed_text(std::size_t size) {
  // A fixed seed gives the same text in every run, so a failure can be repeated.
  std::mt19937 random(11);
  std::string text;
  while (text.size() < size) {
    // Characters run from ' ' (32) to '~' (32 + 94 = 126), so no CR or LF arises inside a line:
    // the line ends below are the only ones. A length of 0 gives an empty line.
    for (std::size_t i = random() % 90; i > 0; --i) text += static_cast<char>(' ' + random() % 95);
    const unsigned kind = random() % 10;
    // Kinds 4 to 9 give a plain LF, the commonest end.
    text += kind == 0 ? "\r" : kind == 1 ? "\r\r\n" : kind == 2 ? "\r\n" : kind == 3 ? "\n\n\n" : "\n";
  }
  // The size is checked only between lines, so the text can run past it by up to 91 bytes: 89
  // characters and three of line end, begun one byte short.
  return text;
}

// The expected output, worked out one byte at a time. As each CR is dropped and each LF brings its
// own, "\r\r\n" and "\n" both give "\r\n", and no state passes from one byte to the next.
std::string with_crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

TEST(Crplus, WritesEveryLineFeedAsCrLfAndDropsOtherCrs) {
  struct Case {
    std::vector<std::string> args;
    // Strings with an explicit length hold a zero byte, at which a plain literal would be cut
    // short.
    std::string in, out;
  } cases[] = {
      {{}, "", ""},
      {{}, "a\nb\n", "a\r\nb\r\n"},
      {{}, "a\r\nb\r\n", "a\r\nb\r\n"},  // already CR-LF text comes out unchanged
      {{}, "a\nb", "a\r\nb"},            // no line end is added
      {{}, "a\rb", "ab"},
      {{}, "\r\r\n", "\r\n"},
      {{}, "\n\n", "\r\n\r\n"},
      {{}, "last line\r", "last line"},
      {{}, std::string("\0\n\xff\r", 4), std::string("\0\r\n\xff", 4)},
      // Arguments that do not begin with "-" are ignored, and so is everything after them.
      {{"notes.txt"}, "a\nb\n", "a\r\nb\r\n"},
      {{"notes.txt", "-h"}, "a\n", "a\r\n"},
      {{""}, "a\n", "a\r\n"},
  };
  for (const Case& c : cases) {
    auto r = run(CRPLUS_PATH, c.args, c.in);
    EXPECT_EQ(r.out, c.out) << c.args.size() << " arguments, " << c.in.size() << " input bytes";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Crplus, FirstArgumentBeginningWithDashGivesTheUsageLine) {
  const std::vector<std::vector<std::string>> arg_lists = {{"-h"}, {"-"}, {"--"}, {"--help"}, {"-x", "file"}};
  for (const auto& args : arg_lists) {
    // The input would convert to "a\r\n"; the exact comparison below shows that none of it follows
    // the usage line.
    auto r = run(CRPLUS_PATH, args, "a\n");
    EXPECT_EQ(r.out, USAGE) << args[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Crplus, UsageLineLeavesStandardInputUnread) {
  // The shell's cat goes on from wherever crplus left the shared file offset.
  testsupport::TempDir dir;
  testsupport::write_file(dir / "in", "a\nb\n");
  ProcessSpec spec;
  spec.path = "/bin/sh";
  // sh takes the first operand after the script as $0, so the path reaches it without being quoted
  // into the script text.
  spec.argv = {"sh", "-c", "\"$0\" -h; echo \"status $?\"; cat", CRPLUS_PATH};
  spec.stdin_path = dir / "in";
  auto r = run_process(spec);
  EXPECT_EQ(r.out, USAGE + "status 1\na\nb\n");
  EXPECT_EQ(r.err, "");
  // This is the status of cat, the script's last command; that of crplus is in the echoed line.
  EXPECT_EQ(r.status, 0);
}

TEST(Crplus, ConvertsAFileOfManyBlocks) {
  testsupport::TempDir dir;
  const std::string text = mixed_text(3'000'000);
  testsupport::write_file(dir / "unix.txt", text);
  ProcessSpec spec = crplus("");
  spec.stdin_path = dir / "unix.txt";
  spec.stdout_path = dir / "dos.txt";
  auto r = run_process(spec);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(testsupport::read_file(dir / "dos.txt") == with_crlf(text));
}

TEST(Crplus, ConvertsInputArrivingInPiecesThroughAPipe) {
  // Pieces of one and of three bytes split every CR LF pair across reads.
  for (std::size_t piece : {1u, 3u}) {
    // In pieces of three, "o\r\r" and "\n\nt" arrive apart: both CRs must go before their LF is
    // seen.
    ProcessSpec spec = crplus("one\ntwo\r\r\n\nthree\rfour\r\n");
    spec.trickle = piece;
    auto r = run_process(spec);
    EXPECT_EQ(r.out, "one\r\ntwo\r\n\r\nthreefour\r\n") << "pieces of " << piece;
    EXPECT_EQ(r.status, 0);
  }
  ProcessSpec big = crplus(mixed_text(500'000));
  big.trickle = 4093;
  auto r = run_process(big);
  EXPECT_TRUE(r.out == with_crlf(big.input));
  EXPECT_EQ(r.status, 0);
}

TEST(Crplus, LostOutputIsAWriteError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    bool closed;  // standard output closed, else /dev/full
    std::string err;
  } cases[] = {
      {"full", {}, "a\nb\n", false, "crplus: write error: No space left on device\n"},
      {"full, many blocks", {}, mixed_text(1'000'000), false, "crplus: write error: No space left on device\n"},
      {"closed", {}, "a\nb\n", true, "crplus: write error: Bad file descriptor\n"},
      {"usage to full", {"-h"}, "", false, "crplus: write error: No space left on device\n"},
      {"usage to closed", {"-h"}, "", true, "crplus: write error: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    ProcessSpec spec = crplus(c.input);
    spec.argv.insert(spec.argv.end(), c.args.begin(), c.args.end());
    if (c.closed)
      spec.stdout_closed = true;
    else
      spec.stdout_path = "/dev/full";
    auto r = run_process(spec);
    EXPECT_EQ(r.err, c.err) << c.name;
    // The usage line gives status 1 even when it is written, so in those cases only the message
    // shows the loss.
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

TEST(Crplus, NothingToWriteToAClosedStandardOutputIsNoError) {
  // Without an LF, three CRs convert to no bytes at all.
  ProcessSpec spec = crplus("\r\r\r");
  spec.stdout_closed = true;
  auto r = run_process(spec);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Crplus, BrokenPipeEndsTheProgramSilently) {
  ProcessSpec spec = crplus(mixed_text(1'000'000));
  spec.stdout_broken = true;
  auto r = run_process(spec);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 128 + SIGPIPE);
}

TEST(Crplus, UnreadableInputIsAReadError) {
  testsupport::TempDir dir;
  ProcessSpec directory = crplus("");
  // A directory can be opened for reading, so the failure comes from the read itself.
  directory.stdin_path = dir.path();
  auto r = run_process(directory);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "crplus: read error: Is a directory\n");
  EXPECT_EQ(r.status, 1);

  ProcessSpec closed = crplus("");
  // Unlike empty input, which succeeds with status 0, a missing descriptor must be reported.
  closed.stdin_closed = true;
  r = run_process(closed);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "crplus: read error: Bad file descriptor\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace

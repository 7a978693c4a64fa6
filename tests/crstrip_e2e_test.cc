// crstrip as users run it: real processes, pipes, files and a real sh.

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

// Expected on standard output, with standard error empty and exit status 1.
const std::string USAGE = "Usage: crstrip < dostextfile > unixtextfile\n";

// A starting spec for tests to adjust before running: further arguments go after argv[0], and a
// test that sets stdin_path passes an empty input.
ProcessSpec crstrip(const std::string& input) {
  ProcessSpec spec;
  spec.path = CRSTRIP_PATH;
  spec.argv = {"crstrip"};
  spec.input = input;
  return spec;
}

// Lines of printable text with CR-LF, LF, lone CR and CR CR LF ends, long
// enough to need many reads.
std::string mixed_text(std::size_t size) {
  // The fixed seed gives the same text for a given size on every run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  std::string text;
  // The size is a lower bound, tested before each line: the last line may add 89 characters and a
  // three-byte end, so the text can reach size + 91 bytes.
  while (text.size() < size) {
    // Codes 32 to 126 only, so the line ends below are the sole source of CR and LF. A count of 0
    // gives an empty line.
    for (std::size_t i = random() % 90; i > 0; --i) text += static_cast<char>(' ' + random() % 95);
    const unsigned kind = random() % 8;
    // Kinds 3 to 7 all give CR LF, so five ends in eight on average are ordinary DOS ones.
    text += kind == 0 ? "\r" : kind == 1 ? "\r\r\n" : kind == 2 ? "\n" : "\r\n";
  }
  return text;
}

// Works out the expected output one byte at a time, with no blocks or reads whose edges could
// matter.
std::string without_crs(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

TEST(Crstrip, RemovesEveryCarriageReturn) {
  // The row holding a NUL gives its lengths explicitly, since a string built from the bare literal
  // would stop at that byte: five bytes go in and three come out.
  struct Case {
    std::vector<std::string> args;
    std::string in, out;
  } cases[] = {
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
  };
  for (const Case& c : cases) {
    auto r = run(CRSTRIP_PATH, c.args, c.in);
    EXPECT_EQ(r.out, c.out) << c.args.size() << " arguments, " << c.in.size() << " input bytes";
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Crstrip, FirstArgumentBeginningWithDashGivesTheUsageLine) {
  const std::vector<std::vector<std::string>> arg_lists = {{"-h"}, {"-"}, {"--"}, {"--help"}, {"-x", "file"}};
  for (const auto& args : arg_lists) {
    // The input is not empty, so any filtering done besides the usage line would show up in the
    // output.
    auto r = run(CRSTRIP_PATH, args, "a\r\n");
    EXPECT_EQ(r.out, USAGE) << args[0];
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Crstrip, UsageLineLeavesStandardInputUnread) {
  // The shell's cat goes on from wherever crstrip left the shared file offset.
  testsupport::TempDir dir;
  testsupport::write_file(dir / "in", "a\r\nb\r\n");
  ProcessSpec spec;
  spec.path = "/bin/sh";
  // With sh -c the first operand after the script becomes $0, here the program's path. The echo
  // must follow directly, because the next command replaces $?.
  spec.argv = {"sh", "-c", "\"$0\" -h; echo \"status $?\"; cat", CRSTRIP_PATH};
  spec.stdin_path = dir / "in";
  auto r = run_process(spec);
  EXPECT_EQ(r.out, USAGE + "status 1\na\r\nb\r\n");
  EXPECT_EQ(r.err, "");
  // This is the status of cat, the script's last command; crstrip's own 1 shows only in the echoed
  // line.
  EXPECT_EQ(r.status, 0);
}

TEST(Crstrip, ConvertsAFileOfManyBlocks) {
  testsupport::TempDir dir;
  const std::string text = mixed_text(3'000'000);
  testsupport::write_file(dir / "dos.txt", text);
  ProcessSpec spec = crstrip("");
  spec.stdin_path = dir / "dos.txt";
  spec.stdout_path = dir / "unix.txt";
  auto r = run_process(spec);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of text.
  EXPECT_TRUE(testsupport::read_file(dir / "unix.txt") == without_crs(text));
}

TEST(Crstrip, ConvertsInputArrivingInPiecesThroughAPipe) {
  // Pieces of one and of three bytes split every CR LF pair across reads.
  for (std::size_t piece : {1u, 3u}) {
    ProcessSpec spec = crstrip("one\r\ntwo\r\r\n\r\nthree\rfour\r\n");
    spec.trickle = piece;
    auto r = run_process(spec);
    EXPECT_EQ(r.out, "one\ntwo\n\nthreefour\n") << "pieces of " << piece;
    EXPECT_EQ(r.status, 0);
  }
  ProcessSpec big = crstrip(mixed_text(500'000));
  // 4093 is three less than 4096, so the piece ends drift against multiples of that size instead
  // of falling on them.
  big.trickle = 4093;
  auto r = run_process(big);
  EXPECT_TRUE(r.out == without_crs(big.input));
  EXPECT_EQ(r.status, 0);
}

TEST(Crstrip, LostOutputIsAWriteError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    bool closed;  // standard output closed, else /dev/full
    std::string err;
  } cases[] = {
      {"full", {}, "a\r\nb\r\n", false, "crstrip: write error: No space left on device\n"},
      {"full, many blocks", {}, mixed_text(1'000'000), false, "crstrip: write error: No space left on device\n"},
      {"closed", {}, "a\r\nb\r\n", true, "crstrip: write error: Bad file descriptor\n"},
      {"usage to full", {"-h"}, "", false, "crstrip: write error: No space left on device\n"},
      {"usage to closed", {"-h"}, "", true, "crstrip: write error: Bad file descriptor\n"},
  };
  for (const Case& c : cases) {
    ProcessSpec spec = crstrip(c.input);
    spec.argv.insert(spec.argv.end(), c.args.begin(), c.args.end());
    if (c.closed)
      spec.stdout_closed = true;
    else
      spec.stdout_path = "/dev/full";
    auto r = run_process(spec);
    EXPECT_EQ(r.err, c.err) << c.name;
    // The usage line exits with 1 even when it is delivered, so in those rows only the message
    // proves that the loss was noticed.
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

TEST(Crstrip, NothingToWriteToAClosedStandardOutputIsNoError) {
  // Stripping leaves no bytes at all, so the closed descriptor must not be reported.
  ProcessSpec spec = crstrip("\r\r\r");
  spec.stdout_closed = true;
  auto r = run_process(spec);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Crstrip, BrokenPipeEndsTheProgramSilently) {
  ProcessSpec spec = crstrip(mixed_text(1'000'000));
  spec.stdout_broken = true;
  auto r = run_process(spec);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 128 + SIGPIPE);
}

TEST(Crstrip, UnreadableInputIsAReadError) {
  testsupport::TempDir dir;
  ProcessSpec directory = crstrip("");
  // Linux lets a directory be opened for reading and fails the read itself with EISDIR, so the
  // error arises inside crstrip.
  directory.stdin_path = dir.path();
  auto r = run_process(directory);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "crstrip: read error: Is a directory\n");
  EXPECT_EQ(r.status, 1);

  ProcessSpec closed = crstrip("");
  closed.stdin_closed = true;
  r = run_process(closed);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "crstrip: read error: Bad file descriptor\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace

// gzfind run as a user runs it: a package on standard input, its payload's
// offset on standard output.

#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using testsupport::ProcessResult;
using testsupport::Invocation;
using testsupport::read_file;
using testsupport::run;
using testsupport::run_process;
using testsupport::TempDir;
using testsupport::test_data;
using testsupport::write_file;

const std::string SIG = "\x1f\x8b\x08";
constexpr std::size_t WINDOW = 2097152;

struct Package {
  const char* file;
  const char* out;  // "" when the package has no gzip payload
};

const Package PACKAGES[] = {
    {"01-libarchive-test_read_format_cpio_svr4_gzip_rpm.rpm", "1788\n"},
    {"02-epel-release-5-4.noarch.rpm", "3277\n"},
    {"03-rpmforge-release-0.5.2-2.el5.rf.i386.rpm", "9177\n"},
    {"04-puppetlabs-release-el-5.noarch.rpm", "3883\n"},
    {"neg-05-libarchive-test_read_format_cpio_svr4_bzip2_rpm.rpm", ""},  // bzip2 payload
    {"neg-06-epel-release-6-8.noarch.rpm", ""},                          // xz payload
};

Invocation gzfind_invocation() {
  Invocation proc;
  proc.path = GZFIND_PATH;
  proc.argv = {"gzfind"};
  return proc;
}

void expect_outcome(const ProcessResult& r, const std::string& out, const std::string& what) {
  EXPECT_EQ(r.out, out) << what;
  EXPECT_EQ(r.err, "") << what;
  EXPECT_EQ(r.status, out.empty() ? 1 : 0) << what;
}

TEST(GzfindE2e, FindsThePayloadOfRealPackagesFromAFile) {
  for (const auto& p : PACKAGES) {
    Invocation proc = gzfind_invocation();
    proc.stdin_path = test_data(std::string("gzfind/") + p.file);
    expect_outcome(run_process(proc), p.out, p.file);
  }
}

TEST(GzfindE2e, FindsThePayloadOfRealPackagesPipedInSlowly) {
  // Each piece reaches the pipe only after gzfind has read the one before,
  // so every read delivers at most one small piece.
  for (const auto& p : PACKAGES) {
    Invocation proc = gzfind_invocation();
    proc.input = read_file(test_data(std::string("gzfind/") + p.file));
    proc.trickle = 500;
    expect_outcome(run_process(proc), p.out, p.file);
  }
}

TEST(GzfindE2e, SignatureInsideTheHeaderComesFirst) {
  // A package whose header carries the three signature bytes in its name
  // text, well before the real payload.
  std::string package = read_file(test_data("gzfind/02-epel-release-5-4.noarch.rpm"));
  const std::size_t lead = 96;
  const std::size_t in_header = package.find("epel-release", lead);
  ASSERT_LT(in_header, 3277u);
  package.replace(in_header, SIG.size(), SIG);
  TempDir dir;
  write_file(dir / "doctored.rpm", package);
  Invocation proc = gzfind_invocation();
  proc.stdin_path = dir / "doctored.rpm";
  expect_outcome(run_process(proc), std::to_string(in_header) + "\n", "doctored header");
}

TEST(GzfindE2e, ReadsPastThePipesFirstChunk) {
  // More than a pipe holds at once: the signature lies after the first 64 KiB.
  const std::string input = std::string(70000, 'x') + SIG + std::string(30000, 'y');
  expect_outcome(run(GZFIND_PATH, {}, input), "70000\n", "all at once");
  Invocation proc = gzfind_invocation();
  proc.input = input;
  proc.trickle = 4096;
  expect_outcome(run_process(proc), "70000\n", "in 4096-byte pieces");
  proc.input = "ab" + SIG;
  proc.trickle = 1;
  expect_outcome(run_process(proc), "2\n", "one byte at a time");
}

TEST(GzfindE2e, LeavesThePiecesAfterTheSignatureToTheNextReader) {
  // In a shell pipeline arriving 4096 bytes at a time, gzfind stops at the
  // piece that completes the signature and the command after it reads on
  // from the next piece.
  struct Case {
    const char* name;
    std::size_t at;         // where the signature is put
    std::size_t rest_from;  // the first byte that cat must see
  } cases[] = {
      {"inside the third piece", 10000, 12288},
      {"at the start of a piece", 4096, 8192},
      {"split between two pieces", 4095, 8192},
      {"last two bytes in the next piece", 8190, 12288},
  };
  for (const auto& c : cases) {
    std::string input;
    for (std::size_t i = 0; i < 20000; ++i) input += static_cast<char>('a' + i % 23);
    input.replace(c.at, SIG.size(), SIG);
    Invocation proc;
    proc.path = "/bin/sh";
    proc.argv = {"sh", "-c", "\"$0\"; echo \"status $?\"; cat", testsupport::for_shell(GZFIND_PATH)};
    proc.input = input;
    proc.trickle = 4096;
    const ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, std::to_string(c.at) + "\nstatus 0\n" + input.substr(c.rest_from)) << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
  }
}

TEST(GzfindE2e, ExaminesTheFirstTwoMebibytesOnly) {
  struct Case {
    const char* name;
    std::size_t at;       // where the signature is put
    std::size_t earlier;  // where another is put, or 0 for none
    std::string out;
  } cases[] = {
      {"last whole position in the window", WINDOW - 3, 0, std::to_string(WINDOW - 3) + "\n"},
      {"straddles the window's end", WINDOW - 2, 0, ""},
      {"starts in the window's last byte", WINDOW - 1, 0, ""},
      {"behind the window", WINDOW + 100, 0, ""},
      {"an earlier one in the window", WINDOW - 2, 5, "5\n"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    std::string input(WINDOW + 4096, 'z');
    input.replace(c.at, SIG.size(), SIG);
    if (c.earlier != 0) input.replace(c.earlier, SIG.size(), SIG);
    // From a pipe, as from a shell pipeline, and from a file.
    expect_outcome(run(GZFIND_PATH, {}, input), c.out, std::string(c.name) + ", pipe");
    write_file(dir / "big", input);
    Invocation proc = gzfind_invocation();
    proc.stdin_path = dir / "big";
    expect_outcome(run_process(proc), c.out, std::string(c.name) + ", file");
  }
}

TEST(GzfindE2e, SmallInputs) {
  struct Case {
    const char* name;
    std::string input;
    std::string out;
  } cases[] = {
      {"empty", "", ""},
      {"one byte", "\x1f", ""},
      {"two bytes of the signature", "\x1f\x8b", ""},
      {"plain gzip member", SIG + std::string("\0\0\0\0\0\0\x03", 7) + "\x03\0\0\0\0\0\0\0\0\0", "0\n"},
      {"signature in the last three bytes", "abcdefghij" + SIG, "10\n"},
      {"ends with two bytes of it", "abcdefghij\x1f\x8b", ""},
      {"other compression method", "\x1f\x8b\x09\x1f\x8b\x07", ""},
      {"near miss, then the signature", "\x1f\x8b\x09" + SIG, "3\n"},
      {"overlapping start", "\x1f" + SIG, "1\n"},
      {"two occurrences", "...." + SIG + "...." + SIG, "4\n"},
  };
  for (const auto& c : cases) expect_outcome(run(GZFIND_PATH, {}, c.input), c.out, c.name);
}

TEST(GzfindE2e, ArgumentsAreIgnored) {
  for (const char* arg : {"--help", "-h", "nonexistent-file.rpm"}) {
    expect_outcome(run(GZFIND_PATH, {arg}, "xy" + SIG), "2\n", arg);
    expect_outcome(run(GZFIND_PATH, {arg}, "xy"), "", arg);
  }
}

// A closed standard input, an offset lost to a full device, a closed
// output or a broken pipe, and no offset to any of them: StreamFaults in
// tests/all_programs/fault_injection_e2e_test.cc.

TEST(GzfindE2e, UnreadableInputIsNotFound) {
  TempDir dir;
  Invocation directory = gzfind_invocation();
  directory.stdin_path = dir.path();  // reading a directory fails
  expect_outcome(run_process(directory), "", "directory as standard input");
}

}  // namespace

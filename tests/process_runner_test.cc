/*
 * Runs small sh scripts through run_process and compares the captured output, errors and exit
 * status with what each script must produce. A test takes the spec from shell(), sets the input,
 * environment, directory or standard output it is about, and runs it once.
 */
#include "tests/process_runner.h"

#include <gtest/gtest.h>

#include "tests/temp_dir.h"

namespace {

using testsupport::ProcessSpec;
using testsupport::run_process;

ProcessSpec shell(const std::string& script) {
  ProcessSpec spec;
  spec.path = "/bin/sh";
  spec.argv = {"sh", "-c", script};
  return spec;
}

TEST(ProcessRunner, SeparatesOutputErrorAndStatus) {
  auto spec = shell("cat; echo oops >&2; exit 3");
  // The explicit length keeps the NUL and what follows it; a plain literal would end after "in".
  spec.input = std::string("in\0put", 6);
  auto r = run_process(spec);
  EXPECT_EQ(r.out, std::string("in\0put", 6));
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_EQ(r.status, 3);
}

TEST(ProcessRunner, SetsEnvironmentAndWorkingDirectory) {
  testsupport::TempDir dir;
  // ${TMP-unset} prints "unset" only if TMP is absent, not if it is empty. pwd -P resolves
  // symbolic links, hence realpath below.
  auto spec = shell("echo \"$LC_ALL ${TMP-unset} $EXTRA\"; pwd -P");
  spec.env["EXTRA"] = "x";
  spec.cwd = dir.path();
  auto r = run_process(spec);
  char real[4096];
  ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(r.out, std::string("C unset x\n") + real + "\n");
}

TEST(ProcessRunner, FeedsLargeInputWhileReadingLargeOutput) {
  auto spec = shell("cat");
  // 1 MiB is more than a pipe holds by default, so writing all input before reading any output
  // would block both sides.
  spec.input = std::string(1 << 20, 'z');
  auto r = run_process(spec);
  EXPECT_EQ(r.out.size(), spec.input.size());
  EXPECT_EQ(r.status, 0);
}

TEST(ProcessRunner, TrickledInputArrivesOnePieceAtATime) {
  // dd with bs larger than the piece reports how many reads it needed.
  auto spec = shell("dd bs=100 2>&1 >/dev/null | head -n 1");
  spec.input = "abcde";
  spec.trickle = 1;
  auto r = run_process(spec);
  // dd counts full+partial reads: five one-byte reads, each short of bs=100.
  EXPECT_EQ(r.out, "0+5 records in\n");
}

TEST(ProcessRunner, BrokenAndClosedStandardOutput) {
  auto broken = shell("echo x; echo after $? >&2");
  broken.stdout_broken = true;
  auto r = run_process(broken);
  EXPECT_EQ(r.err, "");  // echo died of SIGPIPE before the second line
  EXPECT_EQ(r.status, 128 + SIGPIPE);

  // Here echo's write fails without a signal, so the shell lives on to report the status.
  auto closed = shell("echo x 2>/dev/null; echo status $? >&2");
  closed.stdout_closed = true;
  EXPECT_EQ(run_process(closed).err, "status 1\n");
}

}  // namespace

// The process-running helper against sh itself: streams kept apart, the
// environment and working directory given, large and trickled input,
// broken and closed output, a terminal, a session typed step by step at a
// terminal, and the emulator put in front of the target's programs only.

#include "tests/helpers/process_runner.h"

#include <gtest/gtest.h>

#include "tests/helpers/temp_dir.h"

namespace {

using testsupport::Invocation;
using testsupport::run_process;

Invocation shell(const std::string& script) {
  Invocation proc;
  proc.path = "/bin/sh";
  proc.argv = {"sh", "-c", script};
  return proc;
}

TEST(ProcessRunner, SeparatesOutputErrorAndStatus) {
  auto proc = shell("cat; echo oops >&2; exit 3");
  proc.input = std::string("in\0put", 6);
  auto r = run_process(proc);
  EXPECT_EQ(r.out, std::string("in\0put", 6));
  EXPECT_EQ(r.err, "oops\n");
  EXPECT_EQ(r.status, 3);
}

TEST(ProcessRunner, SetsEnvironmentAndWorkingDirectory) {
  testsupport::TempDir dir;
  auto proc = shell("echo \"$LC_ALL ${TMP-unset} $EXTRA\"; pwd -P");
  proc.env["EXTRA"] = "x";
  proc.cwd = dir.path();
  auto r = run_process(proc);
  char real[4096];
  ASSERT_NE(::realpath(dir.path().c_str(), real), nullptr);
  EXPECT_EQ(r.out, std::string("C unset x\n") + real + "\n");
}

TEST(ProcessRunner, FeedsLargeInputWhileReadingLargeOutput) {
  auto proc = shell("cat");
  proc.input = std::string(1 << 20, 'z');
  auto r = run_process(proc);
  EXPECT_EQ(r.out.size(), proc.input.size());
  EXPECT_EQ(r.status, 0);
}

TEST(ProcessRunner, TrickledInputArrivesOnePieceAtATime) {
  // dd with bs larger than the piece reports how many reads it needed.
  auto proc = shell("dd bs=100 2>&1 >/dev/null | head -n 1");
  proc.input = "abcde";
  proc.trickle = 1;
  auto r = run_process(proc);
  EXPECT_EQ(r.out, "0+5 records in\n");
}

TEST(ProcessRunner, BrokenAndClosedStandardOutput) {
  auto broken = shell("echo x; echo after $? >&2");
  broken.stdout_broken = true;
  auto r = run_process(broken);
  EXPECT_EQ(r.err, "");  // echo died of SIGPIPE before the second line
  EXPECT_EQ(r.status, 128 + SIGPIPE);

  auto closed = shell("echo x 2>/dev/null; echo status $? >&2");
  closed.stdout_closed = true;
  EXPECT_EQ(run_process(closed).err, "status 1\n");
}

TEST(ProcessRunner, TerminalInputIsTypedIntoTheControllingTerminal) {
  // Each read gets one typed line; a Ctrl-D at the start of a line is an
  // end of input, after which the terminal can still be read.
  auto proc = shell("test -t 0 && echo terminal; head -c 100; echo '|'; head -c 100 < /dev/tty");
  proc.terminal_input = "one\ntwo\n\x04three\n\x04";
  auto r = run_process(proc);
  EXPECT_EQ(r.out, "terminal\none\ntwo\n|\nthree\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Each step is typed only once its cue has been shown, so a program that
// reads between its prompts gets each answer after its question; a cue that
// never comes ends the program.
TEST(ProcessRunner, StepsAreTypedAtTheirCuesOnTheProgramsOwnTerminal) {
  auto proc = shell("test -t 0 && test -t 1 && test -t 2 && printf 'one? '; read a; stty -echo; "
                    "printf 'two? '; read b; printf '[%s|%s]' \"$a\" \"$b\"");
  auto run = testsupport::run_at_terminal(proc, {{"one? ", "1\n"}, {"two? ", "2\n"}});
  EXPECT_EQ(run.missed_cue, "");
  // The first answer is echoed by the terminal, the second not.
  EXPECT_EQ(run.shown, "one? 1\r\ntwo? [1|2]");
  EXPECT_EQ(run.status, 0);

  auto silent = testsupport::run_at_terminal(shell("exit 4"), {{"never", "x\n"}});
  EXPECT_EQ(silent.missed_cue, "never");
  EXPECT_EQ(silent.status, 4);
}

// The launcher goes in front of programs of this test's own kind only: the
// test itself (/proc/self/exe) is one, the host's sh never is, nor a file
// that is no program. A native build has no launcher, and every path stays.
TEST(ProcessRunner, PutsTheLauncherInFrontOfTheTargetsProgramsOnly) {
  const std::string self = "/proc/self/exe";
  EXPECT_EQ(testsupport::built_for_target(self), testsupport::emulated());
  for (const std::string& path : {std::string("/bin/sh"), std::string(ARCWARES_TEST_DATA) + "/peelarc/corpus/01-cut-on-shebang.shar"}) {
    EXPECT_FALSE(testsupport::built_for_target(path)) << path;
    const testsupport::Launch as_is = testsupport::launched(path, {"sh", "-c", "true"});
    EXPECT_EQ(as_is.path, path);
    EXPECT_EQ(as_is.argv, (std::vector<std::string>{"sh", "-c", "true"}));
    EXPECT_EQ(testsupport::for_shell(path), path);
  }
  const testsupport::Launch own = testsupport::launched(self, {"name", "--help"});
  if (!testsupport::emulated()) {
    EXPECT_EQ(own.path, self);
    EXPECT_EQ(own.argv, (std::vector<std::string>{"name", "--help"}));
    return;
  }
  EXPECT_EQ(own.path, testsupport::launcher()[0]);
  EXPECT_EQ(own.argv.back(), "--help");
  EXPECT_EQ(own.argv[own.argv.size() - 2], self);
  EXPECT_NE(testsupport::for_shell(self), self);
}

}  // namespace

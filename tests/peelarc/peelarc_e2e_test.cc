// peelarc run as a user runs it: real sh, real files in a fresh directory.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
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
using testsupport::shell_archive;
using testsupport::TempDir;
using testsupport::through_sh;
using testsupport::with_spool_number_hidden;
using testsupport::write_file;


// The whole of what `--help' prints, compared byte for byte with standard output, so any change to
// the program's option text, even to its column spacing, has to be repeated here.
const std::string HELP =
    "Usage: peelarc [OPTION]... [FILE]...\n"
    "Mandatory arguments to long options are mandatory for short options too.\n"
    "\n"
    "  -d, --directory=DIRECTORY   change to DIRECTORY before unpacking\n"
    "  -c, --overwrite             pass -c to shar script for overwriting files\n"
    "  -e, --exit-0                same as `--split-at=\"exit 0\"'\n"
    "  -E, --split-at=STRING       split concatenated shars after STRING\n"
    "  -f, --force                 same as `-c'\n"
    "      --list                  show where each script starts and ends; run nothing\n"
    "      --no-shell              unpack the common forms without running anything\n"
    "      --confine               run every shell confined (see the manual)\n"
    "      --max-processes=N       let a confined archive run N processes at once\n"
    "      --tmp-size=SIZE         size of a confined archive's /tmp (K, M or G)\n"
    "      --help                  display this help and exit\n"
    "      --version               output version information and exit\n"
    "\n"
    "If no FILE, standard input is read.\n";
const std::string VERSION = "peelarc - Nimbo arcwares 4.2.1\n";
// Second line of the complaints that getopt_long words, such as an unknown option or a missing
// argument. Errors that peelarc finds in a value, a bad count, size or directory, are expected
// without it.
const std::string TRY = "Try `peelarc --help' for more information.\n";

// One command line and everything it must leave behind. Both streams are compared whole, so an
// empty string means that nothing at all may be written there. args[0] labels a failure, so args
// must not be empty.
struct CommandLineCase {
  std::vector<std::string> args;
  std::string out, err;
  // The expected exit status: 1 for a bad option or a bad value, 2 when the directory of -d cannot
  // be entered.
  int status;
};

TEST(PeelarcCommandLine, HelpVersionAndOptionErrors) {
  // The pairs pin down when an option takes effect. `--help --version' prints the version and
  // `--help --bogus' prints no help, so neither option acts before the command line has been read
  // to its end, and version wins over help. A failed -d does end the run ahead of a later --help.
  // The limits are tested on both sides: 4194303 processes pass and 4194304 do not. 17179869184G
  // is 2^34 times 2^30, which is 2^64 bytes and would wrap to 0 in 64-bit arithmetic.
  const CommandLineCase cases[] = {
      {{"--version"}, VERSION, "", 0},
      {{"--version", "--help"}, VERSION, "", 0},
      {{"--help", "--version"}, VERSION, "", 0},
      {{"--help"}, HELP, "", 0},
      {{"--he"}, HELP, "", 0},
      {{"--v"}, VERSION, "", 0},
      {{"--help", "--bogus"}, "", "peelarc: unrecognized option '--bogus'\n" + TRY, 1},
      {{"-x"}, "", "peelarc: invalid option -- 'x'\n" + TRY, 1},
      {{"-d"}, "", "peelarc: option requires an argument -- 'd'\n" + TRY, 1},
      {{"--split-at"}, "", "peelarc: option '--split-at' requires an argument\n" + TRY, 1},
      {{"--force=yes"}, "", "peelarc: option '--force' doesn't allow an argument\n" + TRY, 1},
      {{"-d", "no-such-dir", "--help"}, "", "peelarc: Cannot chdir to `no-such-dir'\n", 2},
      {{"--directory=no-such-dir", "--version"}, "", "peelarc: Cannot chdir to `no-such-dir'\n", 2},
      // The limits of a confined archive: a count of processes, a size.
      {{"--max-processes=1", "--tmp-size=64K", "--version"}, VERSION, "", 0},
      {{"--max-processes=4194303", "--tmp-size=8G", "--version"}, VERSION, "", 0},
      {{"--max-processes=0", "--version"}, "", "peelarc: Invalid number of processes `0'\n", 1},
      {{"--max-processes=4194304"}, "", "peelarc: Invalid number of processes `4194304'\n", 1},
      {{"--max-processes=12x"}, "", "peelarc: Invalid number of processes `12x'\n", 1},
      {{"--max-processes"}, "", "peelarc: option '--max-processes' requires an argument\n" + TRY, 1},
      {{"--tmp-size=0"}, "", "peelarc: Invalid size `0'\n", 1},
      {{"--tmp-size=1T"}, "", "peelarc: Invalid size `1T'\n", 1},
      {{"--tmp-size=-1G"}, "", "peelarc: Invalid size `-1G'\n", 1},
      {{"--tmp-size=17179869184G"}, "", "peelarc: Invalid size `17179869184G'\n", 1},
  };
  TempDir dir;
  for (const auto& c : cases) {
    // run_process has no using-declaration above; argument-dependent lookup finds it through the
    // Invocation that peelarc() returns.
    ProcessResult r = run_process(peelarc(c.args, dir.path()));
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, c.status) << c.args[0];
  }
}

// The default argv[0] gives the bare "peelarc" of VERSION. Here another one is put in its place,
// and it must come back whole, directory part included.
TEST(PeelarcCommandLine, VersionLineNamesTheProgramAsInvoked) {
  Invocation proc = peelarc({"--version"}, "");
  proc.argv[0] = "/opt/bin/peel-it";
  EXPECT_EQ(run_process(proc).out, "/opt/bin/peel-it - Nimbo arcwares 4.2.1\n");
}

// `peelarc *' where a file's name begins like an option, and a program
// name with control bytes of its own: getopt_long's complaint and the hint
// after it reach the terminal escaped, worded as getopt_long words them.
TEST(PeelarcCommandLine, ComplaintsAboutTheCommandLineAreShownEscaped) {
  TempDir dir;
  // The only entry in the directory, so the shell's `*' expands to exactly this one argument. In
  // the script "$0" is the first string of the list, here the path of peelarc, which is why the
  // messages begin with that path.
  write_file(dir / "--x\x1b]0;owned\x07", "");
  const ProcessResult globbed = run_process(through_sh("exec \"$0\" *", {PEELARC_PATH}, dir.path()));
  EXPECT_EQ(globbed.out, "");
  EXPECT_EQ(globbed.err, std::string(PEELARC_PATH) + ": unrecognized option '--x^[]0;owned^G'\nTry `" + PEELARC_PATH +
                             " --help' for more information.\n");
  EXPECT_EQ(globbed.status, 1);

  Invocation named = peelarc({"--bogus"}, dir.path());
  // The program name is printed twice, before the complaint and inside the hint, and both places
  // must show ESC as ^[.
  named.argv[0] = "pe\x1b[2Jel";
  const ProcessResult r = run_process(named);
  EXPECT_EQ(r.err, "pe^[[2Jel: unrecognized option '--bogus'\nTry `pe^[[2Jel --help' for more information.\n");
  EXPECT_EQ(r.status, 1);
}

TEST(PeelarcUnpacking, MailedArchiveIsUnpackedAndAnnounced) {
  TempDir dir;
  // The headers, the prose and the cut line must be skipped, and the signature after the archive
  // must not be run either: a shell that tried it as a command would complain on standard error,
  // which is expected to be empty.
  write_file(dir / "mail.shar", "From: a@example.org\nSubject: tools\n\nSome prose.\n--- cut here ---\n\n" +
                                    shell_archive({{"one.txt", "first\n"}, {"two.txt", "second\nfile\n"}}) +
                                    "-- \nsignature\n");
  ProcessResult r = run_process(peelarc({"mail.shar"}, dir.path()));
  EXPECT_EQ(r.out, "mail.shar:\nx - one.txt\nx - two.txt\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / "one.txt"), "first\n");
  EXPECT_EQ(read_file(dir / "two.txt"), "second\nfile\n");
}

TEST(PeelarcUnpacking, StandardInputIsSpooledAndNothingIsLeftBehind) {
  TempDir dir, tmp;
  Invocation proc = peelarc({}, dir.path());
  proc.input = "Subject: piped\n\n" + shell_archive({{"piped.txt", "through a pipe\n"}});
  // A directory of its own for the spool file, so that the check for an empty tree below sees a
  // left-over file and nothing else.
  proc.env["TMP"] = tmp.path();
  ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, "standard input:\nx - piped.txt\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / "piped.txt"), "through a pipe\n");
  EXPECT_THAT(list_tree(tmp.path()), testing::IsEmpty());
}

// No input at all is a warning and not an error: the status stays 0, as it does for other input
// that holds no script.
TEST(PeelarcUnpacking, EmptyStandardInputHasNoShellCommands) {
  TempDir dir;
  ProcessResult r = run_process(peelarc({}, dir.path()));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "peelarc: Found no shell commands in standard input\n");
  EXPECT_EQ(r.status, 0);
}

TEST(PeelarcUnpacking, InputsThatAreNoArchivesGetWarningsAndNoShell) {
  // One input for each reason to refuse: C source at the top, an upper-case assignment after the
  // cut line, nothing but a blank line after the cut line, and a command that is indented and so
  // does not count as a script's start. The first two also hold `echo hi > made', so a shell
  // started by mistake would leave the file "made" behind.
  struct Case {
    std::string input, err;
  } cases[] = {
      {"#include <stdio.h>\necho hi > made\n", "peelarc: in looks like raw C code, not a shell archive\n"},
      {"prose\n-- cut here --\nPATH=/bin\necho hi > made\n",
       "peelarc: in is probably not a shell archive\npeelarc: The `cut' line was followed by: PATH=/bin\n\n"},
      {"prose\n-- cut here --\n\n", "peelarc: Found no shell commands after `cut' in in\n"},
      {"just prose\n  echo indented\n", "peelarc: Found no shell commands in in\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(dir / "in", c.input);
    ProcessResult r = run_process(peelarc({"in"}, dir.path()));
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(file_exists(dir / "made"));
  }
}

TEST(PeelarcUnpacking, InputsAreTakenInOrderAndAMissingOneEndsTheRun) {
  TempDir dir;
  write_file(dir / "a.shar", shell_archive({{"a.txt", "a\n"}}));
  write_file(dir / "b.shar", shell_archive({{"b.txt", "b\n"}}));
  // The %s in the missing name must come out unchanged, which it would not if the name were used
  // as a format string. The missing file ends the run with status 1, but what a.shar unpacked
  // before it stays.
  ProcessResult r = run_process(peelarc({"a.shar", "missing%s.shar", "b.shar"}, dir.path()));
  EXPECT_EQ(r.out, "a.shar:\nx - a.txt\n");
  EXPECT_EQ(r.err, "peelarc: missing%s.shar: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(file_exists(dir / "a.txt"));
  EXPECT_FALSE(file_exists(dir / "b.txt"));
}

// A file name and an archive's lines are the sender's choice: their
// control bytes reach the terminal as cat -v shows them, never as commands
// to it, in the name line and in every message.
TEST(PeelarcUnpacking, ControlBytesOfNamesAndArchiveTextAreShownEscaped) {
  const std::string name = "a\x1b]0;owned\x07\rb.shar";
  // The same name as it must be displayed: ESC becomes ^[, BEL becomes ^G and the carriage return
  // becomes ^M.
  const std::string shown = "a^[]0;owned^G^Mb.shar";
  TempDir dir;
  write_file(dir / name, shell_archive({{"made.txt", "made\n"}}));
  write_file(dir / "cut.txt", "prose\n-- cut here --\nPATH=\x1b[31m\r\n");
  const std::string missing = ": No such file or directory\n";
  // The last cases turn on the byte 0x9B, which is 0x80 plus ESC and so is shown as M-^[. In UTF-8
  // the pair C2 9B is one control character and is replaced as a whole; in the C locale each byte
  // stands alone, so C2 passes and only 9B is escaped. The literals are split before "2J" because
  // the 2 would otherwise be read as another digit of the \x9b escape.
  const struct {
    std::vector<std::string> args;
    std::string locale, out, err;
    int status;
  } cases[] = {
      {{name}, "C", shown + ":\nx - made.txt\n", "", 0},
      {{"--list", name}, "C", shown + ":\n  1-7 #!/bin/sh\n", "", 0},
      {{"no" + name}, "C", "", "peelarc: no" + shown + missing, 1},
      {{"--list", "no" + name}, "C", "", "peelarc: no" + shown + missing, 1},
      {{"-d", name}, "C", "", "peelarc: Cannot chdir to `" + shown + "'\n", 2},
      {{"cut.txt"}, "C", "",
       "peelarc: cut.txt is probably not a shell archive\n"
       "peelarc: The `cut' line was followed by: PATH=^[[31m^M\n\n",
       0},
      // In a UTF-8 locale characters pass and the C1 controls do not; elsewhere
      // only the bytes 0x80 to 0x9F are shown escaped.
      {{"n\xc3\xbc\xc2\x9b" "2J"}, "C.UTF-8", "", "peelarc: n\xc3\xbcM-^[2J" + missing, 1},
      {{"n\xc3\xbc\xc2\x9b" "2J"}, "C", "", "peelarc: n\xc3\xbc\xc2M-^[2J" + missing, 1},
      // getopt_long's own complaints quote the command line too.
      {{"--x\x1b]0;owned\x07"}, "C", "", "peelarc: unrecognized option '--x^[]0;owned^G'\n" + TRY, 1},
      {{"-\x1b"}, "C", "", "peelarc: invalid option -- '^['\n" + TRY, 1},
      {{"--list=\x1b[2J"}, "C", "", "peelarc: option '--list' doesn't allow an argument\n" + TRY, 1},
      {{"--\xc2\x9b" "2J"}, "C.UTF-8", "", "peelarc: unrecognized option '--M-^[2J'\n" + TRY, 1},
  };
  for (const auto& c : cases) {
    Invocation proc = peelarc(c.args, dir.path());
    // LC_ALL overrides LANG and the single LC_ variables, so the caller's own locale cannot change
    // the expected text.
    proc.env["LC_ALL"] = c.locale;
    ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.status, c.status) << c.args[0];
  }
  // Escaping is for display only: the first case had to open the file by its raw name to unpack
  // this member.
  EXPECT_EQ(read_file(dir / "made.txt"), "made\n");
}

TEST(PeelarcUnpacking, AHyphenNamesAFile) {
  TempDir dir;
  write_file(dir / "-", shell_archive({{"h.txt", "h\n"}}));
  Invocation proc = peelarc({"-"}, dir.path());
  // A second archive waits on standard input. Were "-" taken to mean standard input, stdin.txt
  // would appear and h.txt would not.
  proc.input = shell_archive({{"stdin.txt", "no\n"}});
  ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, "-:\nx - h.txt\n");
  EXPECT_FALSE(file_exists(dir / "stdin.txt"));
}

TEST(PeelarcUnpacking, DirectoryOptionActsAtOnceAndRelativeNamesFollowIt) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "a/b").c_str(), 0755), 0);
  write_file(dir / "a/b/in.shar", shell_archive({{"deep.txt", "deep\n"}}));
  // The second directory is taken relative to the first, so the run ends up in a/b. in.shar stands
  // between the two options but is opened after both, and is therefore found in a/b as well.
  ProcessResult r = run_process(peelarc({"-d", "a", "in.shar", "--directory=b"}, dir.path()));
  EXPECT_EQ(r.out, "in.shar:\nx - deep.txt\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(file_exists(dir / "a/b/deep.txt"));
}

TEST(PeelarcUnpacking, PosixlyCorrectStopsOptionsAtTheFirstFile) {
  TempDir dir;
  write_file(dir / "a.shar", "#!/bin/sh\necho \"arg=$1\"\n");
  // By default getopt_long goes on looking for options after a FILE, so this -c is an option and
  // reaches the script as $1. With POSIXLY_CORRECT set, the search stops at a.shar and "-c"
  // becomes a second FILE, which does not exist.
  Invocation proc = peelarc({"a.shar", "-c"}, dir.path());
  EXPECT_EQ(run_process(proc).out, "a.shar:\narg=-c\n");
  proc.env["POSIXLY_CORRECT"] = "1";
  ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, "a.shar:\narg=\n");
  EXPECT_EQ(r.err, "peelarc: -c: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

TEST(PeelarcUnpacking, OverwriteOptionsPassDashCToEveryScript) {
  TempDir dir;
  // Each script prints its first argument. Without -c that is empty, which leaves the space at the
  // end of "one " in the expected output. Without -e the first `exit 0' ends the run before the
  // second script.
  const std::string two = "#!/bin/sh\necho \"one $1\"\nexit 0\nSubject: next\n#!/bin/sh\necho \"two $1\"\nexit 0\n";
  write_file(dir / "two.shar", two);
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-e", "two.shar"}, "two.shar:\none \ntwo.shar:\ntwo \n"},
      {{"-e", "-c", "two.shar"}, "two.shar:\none -c\ntwo.shar:\ntwo -c\n"},
      {{"-f", "-c", "-f", "-e", "two.shar"}, "two.shar:\none -c\ntwo.shar:\ntwo -c\n"},
      {{"--overwrite", "two.shar"}, "two.shar:\none -c\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(run_process(peelarc(c.args, dir.path())).out, c.out) << c.args[0];
}

TEST(PeelarcSplitting, EachArchiveGetsAShellOfItsOwn) {
  TempDir dir;
  // The first script sets a variable that the second one prints with a fallback. "fresh shell" in
  // the output therefore shows that the second ran in another shell and did not inherit the value.
  const std::string first = "#!/bin/sh\nshared=set-by-first\necho x - a\necho a > a\nexit 0\n";
  const std::string second = "#!/bin/sh\necho \"x - b ${shared:-fresh shell}\"\necho b > b\nexit 0\n";
  write_file(dir / "both.shar", "Subject: part 1\n\n" + first + "\nFrom: x\nSubject: part 2\n-- cut here --\n" +
                                     second + "trailing words\n");
  // The whole-file run comes first, while "b" cannot exist yet; after the split run its absence
  // would prove nothing.
  ProcessResult whole = run_process(peelarc({"both.shar"}, dir.path()));
  EXPECT_EQ(whole.out, "both.shar:\nx - a\n");
  EXPECT_FALSE(file_exists(dir / "b"));

  ProcessResult split = run_process(peelarc({"-e", "both.shar"}, dir.path()));
  EXPECT_EQ(split.out, "both.shar:\nx - a\nboth.shar:\nx - b fresh shell\n");
  EXPECT_EQ(split.err, "");
  EXPECT_EQ(split.status, 0);
  EXPECT_TRUE(file_exists(dir / "b"));
}

TEST(PeelarcSplitting, SplitStringChoices) {
  TempDir dir;
  write_file(dir / "in.shar", "echo one\nexit 1\necho two\nexit 0\necho three\n");
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-E", "exit 1", "in.shar"}, "in.shar:\none\nin.shar:\ntwo\n"},
      {{"-E", "exit 1", "-e", "in.shar"}, "in.shar:\none\nin.shar:\ntwo\n"},
      {{"-e", "--split-at=XX", "-E", "exit 1", "in.shar"}, "in.shar:\none\nin.shar:\ntwo\n"},
      {{"-e", "in.shar"}, "in.shar:\none\nin.shar:\nthree\n"},
      {{"--exit-0", "in.shar"}, "in.shar:\none\nin.shar:\nthree\n"},
      // Every line a split line: each line a shell of its own, and the
      // exit lines between are no script starts.
      {{"-E", "", "in.shar"}, "in.shar:\none\nin.shar:\ntwo\nin.shar:\nthree\n"},
  };
  for (const auto& c : cases) {
    ProcessResult r = run_process(peelarc(c.args, dir.path()));
    EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err, "");
  }
}

TEST(PeelarcSplitting, AHundredConcatenatedArchives) {
  TempDir dir;
  std::string all, expected;
  for (int i = 0; i < 100; ++i) {
    all += "Subject: part " + std::to_string(i) + "\n\n" + shell_archive({{"f" + std::to_string(i), "x\n"}});
    expected += "all.shar:\nx - f" + std::to_string(i) + "\n";
  }
  write_file(dir / "all.shar", all);
  ProcessResult r = run_process(peelarc({"-e", "all.shar"}, dir.path()));
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.status, 0);
  // The hundred unpacked files and all.shar itself.
  EXPECT_EQ(list_tree(dir.path()).size(), 101u);
}

TEST(PeelarcSplitting, AShellThatEndsEarlyDoesNotStopTheNextInput) {
  TempDir dir;
  // After `exit 0' come 4 << 20, that is 4194304, bytes of comment, far more than a pipe holds.
  // peelarc is thus still writing when the shell has gone, and the broken pipe must neither end
  // the run nor produce a message.
  write_file(dir / "big.shar", "#!/bin/sh\necho early\nexit 0\n" + std::string(4 << 20, '#') + "\n");
  write_file(dir / "next.shar", shell_archive({{"next.txt", "n\n"}}));
  ProcessResult r = run_process(peelarc({"big.shar", "next.shar"}, dir.path()));
  EXPECT_EQ(r.out, "big.shar:\nearly\nnext.shar:\nx - next.txt\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(PeelarcFailures, UnreadableInputsAreErrorsNotEmptyArchives) {
  TempDir dir, tmp;
  ASSERT_EQ(::mkdir((dir / "adir").c_str(), 0755), 0);
  // A directory can be opened for reading, and the error comes with the first read. It has to be
  // reported as such and not taken for the end of an empty file.
  ProcessResult named = run_process(peelarc({"adir"}, dir.path()));
  EXPECT_EQ(named.out, "");
  EXPECT_EQ(named.err, "peelarc: adir: Is a directory\n");
  EXPECT_EQ(named.status, 1);

  Invocation from_dir = peelarc({}, dir.path());
  from_dir.stdin_path = dir.path();
  from_dir.env["TMP"] = tmp.path();
  ProcessResult r = run_process(from_dir);
  EXPECT_EQ(r.err, "peelarc: standard input: Is a directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(list_tree(tmp.path()), testing::IsEmpty());

  Invocation closed = peelarc({}, dir.path());
  // With descriptor 0 closed, the next file opened would receive that number, and a spool file
  // could then pass for the input. The expected message is the one for a descriptor that is not
  // open.
  closed.stdin_closed = true;
  closed.env["TMP"] = tmp.path();
  r = run_process(closed);
  EXPECT_EQ(r.err, "peelarc: standard input: Bad file descriptor\n");
  EXPECT_EQ(r.status, 1);
}

TEST(PeelarcFailures, SpoolFileProblemsStopBeforeAnythingIsUnpacked) {
  TempDir dir, tmp;
  Invocation limited = peelarc({}, dir.path());
  limited.input = shell_archive({{"never.txt", std::string(200000, 'x') + "\n"}});
  limited.env["TMP"] = tmp.path();
  // The archive holds a member of 200001 bytes, so writing the spool file fails on the way.
  // Passing the limit raises SIGXFSZ, whose default action ends the process; the message and the
  // status 1 can appear only if that action is not taken. The unfinished spool file must be
  // removed as well.
  limited.file_size_limit = 65536;
  ProcessResult r = run_process(limited);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(with_spool_number_hidden(r.err), "peelarc: " + tmp.path() + "/peel.NNNNN: File too large\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(file_exists(dir / "never.txt"));
  EXPECT_THAT(list_tree(tmp.path()), testing::IsEmpty());

  Invocation missing_tmp = peelarc({}, dir.path());
  missing_tmp.input = shell_archive({{"never.txt", "x\n"}});
  missing_tmp.env["TMP"] = dir / "no-such-dir";
  r = run_process(missing_tmp);
  // The digits in a spool name come from the process id and differ from run to run, so they are
  // masked before the comparison.
  EXPECT_EQ(with_spool_number_hidden(r.err),
            "peelarc: " + dir.path() + "/no-such-dir/peel.NNNNN: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

TEST(PeelarcFailures, ALinkPlantedAtTheSpoolNameIsNotFollowed) {
  TempDir dir, tmp;
  write_file(dir / "target", "untouched\n");
  // exec keeps the shell's process id, so the link sits at peelarc's spool name.
  Invocation proc = through_sh("ln -s \"$1\" \"$TMP/peel.$(printf %05d $$)\" && exec \"$2\"",
                               {"sh", dir / "target", PEELARC_PATH}, dir.path());
  proc.env["TMP"] = tmp.path();
  proc.input = shell_archive({{"made.txt", "m\n"}});
  ProcessResult r = run_process(proc);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // Opening the planted name for writing would have gone through the link and changed this file.
  // The run must still succeed, so the archive has to be spooled in spite of the occupied name.
  EXPECT_EQ(read_file(dir / "target"), "untouched\n");
  EXPECT_EQ(read_file(dir / "made.txt"), "m\n");
  // Not peelarc's to remove: the link stays as it was planted, the only entry.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) left.push_back(entry.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(std::filesystem::read_symlink(left[0]), dir / "target");
}

TEST(PeelarcFailures, WithoutTmpTheSpoolFileGoesToTheSystemDirectory) {
  // A spool that outgrows the size limit is named in the message.
  for (const char* tmp : {"unset", ""}) {
    TempDir dir;
    Invocation proc = peelarc({}, dir.path());
    proc.input = shell_archive({{"never.txt", std::string(200000, 'x') + "\n"}});
    proc.file_size_limit = 65536;
    if (std::string(tmp) != "unset") proc.env["TMP"] = tmp;
    ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(with_spool_number_hidden(r.err), "peelarc: /tmp/peel.NNNNN: File too large\n") << tmp;
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(file_exists(dir / "never.txt"));
  }
}

TEST(PeelarcFailures, AShellThatCannotBeStartedEndsTheRun) {
  // With no descriptor left for the pipe, the shell cannot be started.
  if (testsupport::emulated()) GTEST_SKIP() << "the emulator needs more than four descriptors of its own under emulation";
  TempDir dir;
  write_file(dir / "a.shar", shell_archive({{"a.txt", "a\n"}}));
  // A limit of 4 allows descriptors 0 to 3. The standard streams use three and the opened archive
  // takes the last, so the name line is still printed and the pipe is the first thing to fail.
  ProcessResult r = run_process(through_sh("ulimit -n 4 && exec \"$0\" a.shar", {PEELARC_PATH}, dir.path()));
  EXPECT_EQ(r.out, "a.shar:\n");
  EXPECT_EQ(r.err, std::string(PEELARC_PATH) + ": Starting `sh' process: Too many open files\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(file_exists(dir / "a.txt"));
}

TEST(PeelarcFailures, RemovedWorkingDirectoryEndsTheRunFirst) {
  if (testsupport::emulated())
    GTEST_SKIP() << "the launcher's own sh warns of the removed directory before peelarc starts under emulation";
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "gone").c_str(), 0755), 0);
  ProcessResult r =
      run_process(through_sh("cd gone && rmdir ../gone && exec \"$1\" --help", {"sh", PEELARC_PATH}, dir.path()));
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string(PEELARC_PATH) + ": Cannot get current directory name: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
}

// Standard output lost to a full device, a closed descriptor or a broken
// pipe (SIGPIPE at its default, and ignored), after the archive is
// unpacked: StreamFaults in tests/all_programs/fault_injection_e2e_test.cc.

TEST(PeelarcFailures, LongFileNamesHaveNoLimit) {
  TempDir dir;
  std::string name;
  // 25 parts of 201 bytes make 5025, beyond the 4096 that Linux allows for a path, though each
  // part alone is short enough. The refusal comes from the system, and the message must repeat the
  // name uncut.
  for (int i = 0; i < 25; ++i) name += std::string(200, 'p') + "/";
  ProcessResult r = run_process(peelarc({name + "x.shar"}, dir.path()));
  EXPECT_EQ(r.err, "peelarc: " + name + "x.shar: File name too long\n");
  EXPECT_EQ(r.status, 1);
}

TEST(PeelarcUnpacking, AnInputThatCannotBeGoneBackInLosesNoLine) {
  // Through a pipe named as a file, the script's first line is read twice.
  TempDir dir;
  Invocation proc = peelarc({"/dev/stdin"}, dir.path());
  // The echo line is both the line by which the script is recognized and its first command. A pipe
  // cannot be rewound, so the line has to be kept from the search and handed to the shell;
  // otherwise the output would end after the name line.
  proc.input = "Subject: x\n\necho first line kept\n";
  ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, "/dev/stdin:\nfirst line kept\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace

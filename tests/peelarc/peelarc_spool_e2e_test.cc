// peelarc's spool, as a user meets it: standard input typed at a terminal,
// a spool directory shared with other users who may plant names in it, and
// standard input a regular file, which is read in place and must behave as
// its spool would.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/helpers/peelarc_test_support.h"
#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"

namespace {

using testsupport::Invocation;
using testsupport::list_tree;
using testsupport::peelarc;
using testsupport::ProcessResult;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::with_spool_number_hidden;
using testsupport::write_file;

const std::string CTRL_D = "\x04";

TEST(PeelarcTerminal, TheFirstCtrlDEndsTheInput) {
  // What is typed after the first Ctrl-D is left to whoever reads the
  // terminal next; were it read, "second" would be unpacked as well.
  const struct {
    std::vector<std::string> args;
    std::string name;
  } cases[] = {
      {{}, "standard input"},
      {{"/dev/tty"}, "/dev/tty"},
      {{"/dev/stdin"}, "/dev/stdin"},
  };
  for (const auto& c : cases) {
    TempDir dir, tmp;
    Invocation proc = peelarc(c.args, dir.path());
    proc.env["TMP"] = tmp.path();
    proc.terminal_input = "Subject: typed\n\necho first\n" + CTRL_D + "echo second\n" + CTRL_D;
    ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, c.name + ":\nfirst\n") << c.name;
    EXPECT_EQ(r.err, "") << c.name;
    EXPECT_EQ(r.status, 0) << c.name;
    EXPECT_THAT(list_tree(tmp.path()), testing::IsEmpty()) << c.name;
  }
}

TEST(PeelarcTerminal, CtrlDInTheMiddleOfALineEndsOnlyThatRead) {
  // The first Ctrl-D hands over the half line typed so far; only a Ctrl-D
  // at the start of a line is the end of the input.
  TempDir dir, tmp;
  Invocation proc = peelarc({}, dir.path());
  proc.env["TMP"] = tmp.path();
  proc.terminal_input = "echo fir" + CTRL_D + "st\n" + CTRL_D + "echo second\n" + CTRL_D;
  ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, "standard input:\nfirst\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Plants an entry at the spool name peelarc will try first (its process id:
// exec keeps the shell's), then becomes peelarc reading the archive.
Invocation planting(const std::string& plant, const std::string& tmp, const std::string& cwd) {
  const std::string command = "name=\"$TMP/peel.$(printf %05d $$)\" && " + plant + " && exec \"$0\"";
  Invocation proc = testsupport::through_sh(command, {PEELARC_PATH}, cwd);
  proc.env["TMP"] = tmp;
  proc.input = "#!/bin/sh\necho x - made.txt\necho made > made.txt\nexit 0\n";
  return proc;
}

TEST(PeelarcSpoolName, AnotherUsersFileAtTheNameIsLeftAloneAndTheRunSucceeds) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the planted file to another user";
  TempDir dir, tmp;
  ProcessResult r = run_process(
      planting("printf 'not yours\\n' > \"$name\" && chmod 644 \"$name\" && chown 65534:65534 \"$name\"", tmp.path(),
               dir.path()));
  EXPECT_EQ(r.out, "standard input:\nx - made.txt\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir / "made.txt"), "made\n");
  std::vector<std::string> left = list_tree(tmp.path());
  ASSERT_EQ(left.size(), 1u);
  struct stat st;
  ASSERT_EQ(::lstat((tmp / left[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(read_file(tmp / left[0]), "not yours\n");
}

TEST(PeelarcSpoolName, EntriesAtTheNameNeitherStopTheRunNorAreRemoved) {
  const struct {
    std::string what, plant;
  } cases[] = {
      {"a file of the user's own", "printf 'mine\\n' > \"$name\""},
      {"a directory", "mkdir \"$name\""},
      {"a link to nowhere", "ln -s /nonexistent/target \"$name\""},
  };
  for (const auto& c : cases) {
    TempDir dir, tmp;
    ProcessResult r = run_process(planting(c.plant, tmp.path(), dir.path()));
    EXPECT_EQ(r.out, "standard input:\nx - made.txt\n") << c.what;
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(list_tree(tmp.path()).size(), 1u) << c.what;
  }
}

const std::string TWO_ARCHIVES = "Subject: two\n\n" + testsupport::shell_archive({{"a.txt", "a\n"}}) +
                                 testsupport::shell_archive({{"b.txt", "b\n"}});

TEST(PeelarcStandardInputFile, IsReadFromItsOffsetAndLeftAtTheEnd) {
  // The shell reads one line first; peelarc must start there, and leave
  // nothing for the cat after it, as a spool copied to the end leaves.
  const std::vector<std::string> cases[] = {{}, {"-e"}, {"--list"}, {"--list", "-e"}};
  for (const auto& args : cases) {
    const std::string name = args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
    TempDir in_place, piped, tmp, input;
    write_file(input / "two.shar", "a line read before\n" + TWO_ARCHIVES);
    std::vector<std::string> sh_args = {PEELARC_PATH};
    sh_args.insert(sh_args.end(), args.begin(), args.end());
    Invocation from_file = testsupport::through_sh(
        "{ read skipped && \"$0\" \"$@\"; printf 'status %s, left \"%s\"\\n' $? \"$(cat)\"; } < \"$INPUT/two.shar\"",
        sh_args, in_place.path());
    from_file.env["TMP"] = tmp.path();
    from_file.env["INPUT"] = input.path();
    Invocation from_pipe = peelarc(args, piped.path());
    from_pipe.env["TMP"] = tmp.path();
    from_pipe.input = TWO_ARCHIVES;
    const ProcessResult r = run_process(from_file), reference = run_process(from_pipe);
    EXPECT_EQ(reference.status, 0) << name;
    EXPECT_EQ(r.out, reference.out + "status 0, left \"\"\n") << name;
    EXPECT_EQ(r.err, reference.err) << name;
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(list_tree(in_place.path()), list_tree(piped.path())) << name;
    for (const std::string& file : list_tree(piped.path()))
      EXPECT_EQ(read_file(in_place / file), read_file(piped / file)) << name << " " << file;
    EXPECT_THAT(list_tree(tmp.path()), testing::IsEmpty()) << name;
  }
}

TEST(PeelarcStandardInputFile, LinesAddedWhileItIsUnpackedAreNotRun) {
  // The script's first line adds a command at the end of its own input. The
  // script is far longer than the shell's pipe holds, so peelarc is still
  // reading when the line is added: as in a spool, the input is what it was
  // when peelarc began.
  TempDir dir, tmp, input;
  const std::string path = input / "growing.sh";
  std::string script = "#!/bin/sh\nprintf 'echo added > added.txt\\n' >> " + path + "\n";
  const std::string filler = "# " + std::string(77, 'f') + "\n";
  while (script.size() < 8'000'000) script += filler;
  script += "echo last\n";
  write_file(path, script);
  Invocation proc = peelarc({}, dir.path());
  proc.env["TMP"] = tmp.path();
  proc.stdin_path = path;
  const ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, "standard input:\nlast\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(list_tree(dir.path()), std::vector<std::string>{});
  EXPECT_TRUE(read_file(path) == script + "echo added > added.txt\n");  // the line was added meanwhile
  EXPECT_THAT(list_tree(tmp.path()), testing::IsEmpty());
}

TEST(PeelarcStandardInputFile, ASpoolDirectoryThatCannotBeWrittenFailsAsBefore) {
  // Nothing needs writing there, but the spool file is still made, so the
  // run fails as a copied input does.
  TempDir dir, input;
  write_file(input / "two.shar", TWO_ARCHIVES);
  Invocation proc = peelarc({}, dir.path());
  proc.env["TMP"] = dir / "missing";
  proc.stdin_path = input / "two.shar";
  const ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(with_spool_number_hidden(r.err), "peelarc: " + (dir / "missing") + "/peel.NNNNN: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(list_tree(dir.path()), std::vector<std::string>{});
}

}  // namespace

// peelarc's shells as an archive meets them: started directly on a pipe
// with nothing else open, with what sh started by hand gets, and under
// --confine kept to the directory they unpack in and the temporary
// directories; a kernel without Landlock; the corpus unpacked the same
// confined. Each way out a hostile archive tries is a row of the attack
// table in peelarc_attack_e2e_test.cc.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

#include "tests/helpers/peelarc_test_support.h"
#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::file_exists;
using testsupport::Invocation;
using testsupport::list_tree;
using testsupport::ProcessResult;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::through_sh;
using testsupport::write_file;
namespace machine = testsupport::machine;

// What peelarc --confine warns of on this machine before any input.
std::string warned() { return testsupport::confine_warnings("peelarc"); }

// peelarc as a user starts it, with TMPDIR unset: only the places a test
// names are the shell's temporary directories.
Invocation peelarc(const std::vector<std::string>& args, const std::string& cwd) {
  Invocation proc = testsupport::peelarc(args, cwd);
  proc.env["TMPDIR"] = std::nullopt;
  return proc;
}

// What a shell may write beneath: the -d directory and its own temporary
// directory (TMPDIR), nothing of the caller's: not TMP, not TMPDIR, not the
// directory peelarc started in. Whatever it writes in its temporary
// directory is gone after the run.
TEST(PeelarcConfine, TheShellWritesBeneathItsDirectoryAndItsOwnTemporaryOne) {
  if (const char* why = testsupport::confinement_out_of_reach()) GTEST_SKIP() << why;
  const std::string script =
      "#!/bin/sh\n"
      "try() { if sh -c \"echo x > '$2/probe'\" 2> /dev/null; then echo \"$1: done\"; "
      "else echo \"$1: refused\"; fi; }\n"
      "try cwd .\ntry own \"$TMPDIR\"\ntry TMP \"$ROOT/tmp\"\ntry TMPDIR \"$ROOT/tmpdir\"\ntry start \"$ROOT/start\"\n"
      "test \"$TMP\" = \"$TMPDIR\" && echo TMP is TMPDIR\n";
  TempDir root;
  for (const char* dir : {"start", "unpack", "tmp", "tmpdir"}) fs::create_directory(root / dir);
  write_file(root / "probe.shar", script);
  Invocation proc = peelarc({"--confine", "-d", "../unpack", "../probe.shar"}, root / "start");
  // The shell sees ROOT: the test's directory itself is not in its view.
  proc.env["ROOT"] = root.path();
  proc.env["TMP"] = root / "tmp";
  proc.env["TMPDIR"] = root / "tmpdir";
  ProcessResult r = run_process(proc);
  // In the view the caller's directories beneath /tmp are gone: a write
  // there lands in the private /tmp or fails, never outside.
  for (const char* dir : {"tmp", "tmpdir", "start"}) EXPECT_FALSE(file_exists(root / dir + "/probe")) << dir;
  EXPECT_TRUE(file_exists(root / "unpack/probe"));
  EXPECT_EQ(r.out.substr(0, r.out.find("TMP:")), "../probe.shar:\ncwd: done\nown: done\n");
  EXPECT_NE(r.out.find("TMP is TMPDIR\n"), std::string::npos);
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(list_tree(root / "tmp"), testing::IsEmpty());
}

// Every shell of a split input is confined, and -c still reaches the script.
TEST(PeelarcConfine, EveryShellOfASplitInputIsConfined) {
  if (const char* why = testsupport::confinement_out_of_reach()) GTEST_SKIP() << why;
  if (!machine::user_namespaces() && machine::landlock_abi() < 1)
    GTEST_SKIP() << machine::NO_USER_NAMESPACES << " and no Landlock: nothing keeps the shell's writes in";
  TempDir root;
  fs::create_directories(root / "work");
  const std::string part = "#!/bin/sh\necho \"$#:$*\"\n{ echo x > ../escaped; } 2> /dev/null\nexit 0\n";
  write_file(root / "two.shar", part + "Subject: part 2\n\n" + part);
  Invocation proc = peelarc({"--confine", "-e", "-c", "../two.shar"}, root / "work");
  proc.env["TMP"] = root / "work";
  ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, "../two.shar:\n1:-c\n../two.shar:\n1:-c\n");
  EXPECT_EQ(r.err, warned());
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(file_exists(root / "escaped"));
}

// An archive that writes on and on into a pipe whose reader has gone is
// stopped, confined as unconfined, by the broken pipe: its shell goes on
// with its next command, and peelarc ends as it would.
TEST(PeelarcConfine, AShellWritingIntoAPipeWhoseReaderHasGoneIsStopped) {
  if (const char* why = testsupport::confinement_out_of_reach()) GTEST_SKIP() << why;
  TempDir root;
  fs::create_directories(root / "work");
  write_file(root / "yes.shar", "#!/bin/sh\nyes\necho after yes > after\nexit 0\n");
  for (const bool confined : {true, false}) {
    SCOPED_TRACE(confined ? "confined" : "unconfined");
    fs::remove(root / "work/after");
    const ProcessResult r = run_process(through_sh(
        confined ? "\"$0\" --confine ../yes.shar | head -c 17; echo \" $?\"" : "\"$0\" ../yes.shar | head -c 17; echo \" $?\"",
        {PEELARC_PATH}, root / "work"));
    EXPECT_EQ(r.out, "../yes.shar:\ny\ny\n 0\n");
    EXPECT_EQ(r.err, confined ? testsupport::confine_warnings(PEELARC_PATH) : "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(root / "work/after"), "after yes\n");
  }
}

// A set-user-ID program the archive runs gains nothing: no_new_privs is set.
TEST(PeelarcConfine, NoNewPrivilegesIsSetOnlyWhenConfined) {
  if (const char* why = testsupport::confinement_out_of_reach()) GTEST_SKIP() << why;
  // Outside the view /proc is closed to the shell.
  if (!machine::user_namespaces()) GTEST_SKIP() << machine::NO_USER_NAMESPACES << ": the shell cannot read /proc";
  // A test started with no_new_privs set (as under the `without' launcher)
  // passes it on to every shell: only the confined one can show it.
  const bool inherited = ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1;
  TempDir dir;
  write_file(dir / "a.shar", "#!/bin/sh\nsed -n 's/^NoNewPrivs:[[:space:]]*//p' /proc/$$/status\n");
  for (bool confine : {false, true}) {
    if (!confine && inherited) continue;
    Invocation proc = peelarc(confine ? std::vector<std::string>{"--confine", "a.shar"} : std::vector<std::string>{"a.shar"},
                               dir.path());
    ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, std::string("a.shar:\n") + (confine ? "1\n" : "0\n"));
    EXPECT_EQ(r.err, confine ? warned() : "");
    EXPECT_EQ(r.status, 0);
  }
}

// A kernel without Landlock, as the `without' launcher plays it: the view
// of the namespaces still keeps the shell's writes in, and the one
// guarantee Landlock alone gives is named in a warning before anything is
// unpacked; a run without --confine and a listing do not ask for Landlock
// at all.
TEST(PeelarcConfine, WithoutLandlockTheViewStillConfines) {
  if (const char* why = testsupport::confinement_out_of_reach()) GTEST_SKIP() << why;
  if (!machine::user_namespaces()) GTEST_SKIP() << machine::NO_USER_NAMESPACES;
  if (!machine::seccomp_filters()) GTEST_SKIP() << machine::NO_SECCOMP << ": the launcher cannot hide Landlock";
  const std::string warned = testsupport::confine_warnings(PEELARC_PATH, "landlock");
  const std::string made = "a.shar:\nx - made\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool from_stdin;
    std::string out, err;
    int status;
  } cases[] = {
      {"NamedFile", {"--confine", "a.shar"}, false, made, warned, 0},
      {"StandardInput", {"--confine"}, true, "standard input:\nx - made\n", warned, 0},
      {"SplitMode", {"-e", "--confine", "a.shar"}, false, made, warned, 0},
      {"NotConfined", {"a.shar"}, false, "a.shar:\nx - made\n", "", 0},
      // A listing starts no shell, so there is nothing to confine.
      {"Listing", {"--list", "--confine", "a.shar"}, false, "a.shar:\n  1-4 #!/bin/sh\n", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, tmp;
    write_file(dir / "a.shar", "#!/bin/sh\necho x - made\ntouch made\nexit 0\n");
    Invocation proc;
    proc.path = WITHOUT_PATH;
    proc.argv = {"without", "landlock", PEELARC_PATH};
    proc.argv.insert(proc.argv.end(), c.args.begin(), c.args.end());
    proc.cwd = dir.path();
    proc.env["TMP"] = tmp.path();
    if (c.from_stdin) proc.stdin_path = dir / "a.shar";
    ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(file_exists(dir / "made"), c.out.find("x - made") != std::string::npos);
    EXPECT_THAT(list_tree(tmp.path()), testing::IsEmpty());
  }
}

// The new option changes no abbreviation of the old ones.
TEST(PeelarcConfine, OneLetterAbbreviationsKeepTheirMeaning) {
  if (const char* why = testsupport::confinement_out_of_reach()) GTEST_SKIP() << why;
  TempDir dir;
  fs::create_directory(dir / "sub");
  write_file(dir / "sub/a.shar", "#!/bin/sh\necho \"$#:$*\"\nexit 0\necho after the split\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--d=sub", "a.shar"}, "a.shar:\n0:\n"},
      {{"--f", "sub/a.shar"}, "sub/a.shar:\n1:-c\n"},
      {{"--o", "sub/a.shar"}, "sub/a.shar:\n1:-c\n"},
      {{"--e", "sub/a.shar"}, "sub/a.shar:\n0:\nsub/a.shar:\nafter the split\n"},
      {{"--s=echo after", "sub/a.shar"}, "sub/a.shar:\n0:\n"},
      {{"--c", "sub/a.shar"}, "sub/a.shar:\n0:\n"},
  };
  for (const Case& c : cases) {
    ProcessResult r = run_process(peelarc(c.args, dir.path()));
    EXPECT_EQ(r.out, c.out) << c.args[0];
    // --c is --confine.
    EXPECT_EQ(r.err, c.args[0] == "--c" ? warned() : "") << c.args[0];
    EXPECT_EQ(r.status, 0) << c.args[0];
  }
}

// ---------------------------------------------------------------------------
// What every shell receives, confined or not.

// Every entry below dir, as list_tree gives them, but a symbolic link by
// its own name rather than its target's.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    std::string name = entry.path().lexically_relative(dir).string();
    if (entry.is_directory() && !entry.is_symlink()) name += "/";
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every entry below dir with its bytes (a link: its target), in order.
std::vector<std::string> snapshot(const std::string& dir) {
  std::vector<std::string> lines;
  for (const std::string& name : entries(dir)) {
    const fs::path path = fs::path(dir) / name;
    if (fs::is_symlink(path))
      lines.push_back(name + " -> " + fs::read_symlink(path).string());
    else if (fs::is_regular_file(path))
      lines.push_back(name + " = " + read_file(path.string()));
    else
      lines.push_back(name);
  }
  return lines;
}

TEST(PeelarcShellStart, OnlyTheStandardDescriptorsReachTheShell) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // a.shar is the archive
    bool from_stdin;
  } cases[] = {
      {"NamedFile", {"a.shar"}, false},
      {"StandardInput", {}, true},
      {"SplitMode", {"-e", "a.shar"}, false},
      {"ConfinedNamedFile", {"--confine", "a.shar"}, false},
      {"ConfinedStandardInput", {"--confine"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Under emulation --confine has no layer to give (CONFINEMENT_UNDER_EMULATION), nor
    // where sh is of another architecture (SHELL_OF_ANOTHER_ARCHITECTURE).
    // Outside the view /proc, where the shell looks, is closed to it.
    const bool confined = !c.args.empty() && c.args[0] == "--confine";
    if (confined && (testsupport::confinement_out_of_reach() || !machine::user_namespaces())) continue;
    TempDir dir, tmp;
    // No pipe or redirection: the shell would hold a descriptor of its own while ls runs.
    write_file(dir / "a.shar", "#!/bin/sh\nls /proc/$$/fd\nexit 0\n");
    Invocation proc = peelarc(c.args, dir.path());
    proc.env["TMP"] = tmp.path();
    if (c.from_stdin) proc.stdin_path = dir / "a.shar";
    ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, std::string(c.from_stdin ? "standard input" : "a.shar") + ":\n0\n1\n2\n");
    EXPECT_EQ(r.err, confined ? warned() : "");
    EXPECT_EQ(r.status, 0);
  }
}

// The shell gets the arguments, environment, working directory and signal
// dispositions that sh started by hand would get; the signals peelarc
// catches for itself are back at their default, even when peelarc was
// started with them ignored.
TEST(PeelarcShellStart, TheShellGetsWhatShStartedByHandGets) {
  const std::string script =
      "#!/bin/sh\n"
      "echo \"$#:$*\"\n"
      "pwd\n"
      "env | LC_ALL=C sort\n"
      "grep -E '^(SigIgn|NoNewPrivs):' /proc/$$/status\n"
      "exit 0\n";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string by_hand;  // how sh is started by hand
    std::string peelarc;  // how the test starts peelarc
  } cases[] = {
      {"Plain", {}, "exec sh < a.shar", "exec \"$0\" \"$@\""},
      {"Overwrite", {"-c"}, "exec sh -s - -c < a.shar", "exec \"$0\" \"$@\""},
      {"SplitMode", {"-e"}, "exec sh < a.shar", "exec \"$0\" \"$@\""},
      {"StartedWithSignalsIgnored", {}, "exec sh < a.shar", "trap '' PIPE XFSZ; exec \"$0\" \"$@\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "a.shar", script);
    Invocation by_hand = through_sh(c.by_hand, {}, dir.path());
    by_hand.env["EXTRA"] = "a value";
    ProcessResult expected = run_process(by_hand);
    ASSERT_EQ(expected.status, 0);

    std::vector<std::string> args = c.options;
    args.push_back("a.shar");
    Invocation proc = through_sh(c.peelarc, {PEELARC_PATH}, dir.path());
    proc.argv.insert(proc.argv.end(), args.begin(), args.end());
    proc.env["EXTRA"] = "a value";
    ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, "a.shar:\n" + expected.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

TEST(PeelarcShellStart, NoShOnThePathEndsTheRun) {
  for (const char* option : {"-e", "-c"}) {
    TempDir dir, empty;
    write_file(dir / "a.shar", "#!/bin/sh\ntouch made\nexit 0\n");
    Invocation proc = peelarc({option, "a.shar"}, dir.path());
    proc.env["PATH"] = empty.path();
    ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, "a.shar:\n") << option;
    EXPECT_EQ(r.err, "peelarc: Starting `sh' process: No such file or directory\n") << option;
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_FALSE(file_exists(dir / "made")) << option;
  }
}

// A whole-mode input that goes on for a terabyte after its shell has ended
// at its first lines: nothing after that reaches a shell, so it is not read.
// The processor-time limit only keeps a reader that goes on from running
// for minutes.
TEST(PeelarcShellStart, WholeModeStopsReadingOnceItsShellHasGone) {
  TempDir dir;
  write_file(dir / "endless", "#!/bin/sh\necho gone\nexit 1\n");
  ASSERT_EQ(::truncate((dir / "endless").c_str(), 1LL << 40), 0) << "the file system holds no sparse terabyte";
  Invocation proc = through_sh("ulimit -t 20 && exec \"$0\" endless", {PEELARC_PATH}, dir.path());
  ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, "endless:\ngone\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.signal, 0);
}

// Every real archive of the corpus comes out the same confined: the same
// files with the same bytes, the same output and the same status. TMP and
// TMPDIR are unset, as for most users, so /tmp is the temporary directory.
TEST(PeelarcConfineCorpus, EveryRealArchiveUnpacksTheSameConfined) {
  if (const char* why = testsupport::confinement_out_of_reach()) GTEST_SKIP() << why;
  std::vector<std::string> archives;
  for (const auto& entry : fs::directory_iterator(testsupport::test_data("peelarc/corpus")))
    archives.push_back(entry.path().filename().string());
  std::sort(archives.begin(), archives.end());
  ASSERT_GE(archives.size(), 19u);
  std::size_t unpacked = 0;
  for (const std::string& archive : archives) {
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-e"}}) {
      SCOPED_TRACE(archive + (options.empty() ? "" : " -e"));
      ProcessResult results[2];
      std::vector<std::string> trees[2];
      for (int confined = 0; confined < 2; ++confined) {
        TempDir root;
        fs::create_directory(root / "out");
        write_file(root / archive, read_file(testsupport::test_data("peelarc/corpus/" + archive)));
        std::vector<std::string> args = options;
        if (confined) args.push_back("--confine");
        args.push_back("../" + archive);
        results[confined] = run_process(peelarc(args, root / "out"));
        trees[confined] = snapshot(root / "out");
      }
      EXPECT_EQ(results[1].out, results[0].out);
      EXPECT_EQ(results[1].err, warned() + results[0].err);
      EXPECT_EQ(results[1].status, results[0].status);
      EXPECT_EQ(trees[1], trees[0]);
      if (!trees[0].empty()) ++unpacked;
    }
  }
  // Only the prose-line archive and the parts that need their first part
  // recreate nothing.
  EXPECT_GE(unpacked, 2 * archives.size() - 6);
}

}  // namespace

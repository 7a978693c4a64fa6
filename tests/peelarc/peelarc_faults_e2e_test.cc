// peelarc under the faults a user's system hands it beyond its standard
// streams: a spool directory on a disk that fills, inputs it may not read,
// and a shell that stops reading its archive early. (Standard output lost
// to a full device, a closed descriptor or a broken pipe: StreamFaults in
// tests/all_programs/fault_injection_e2e_test.cc.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/helpers/peelarc_test_support.h"
#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tmpfs_mount.h"

namespace {

using testsupport::file_exists;
using testsupport::Invocation;
using testsupport::list_tree;
using testsupport::peelarc;
using testsupport::ProcessResult;
using testsupport::read_file;
using testsupport::run_process;
using testsupport::TempDir;
using testsupport::TmpfsMount;
using testsupport::with_spool_number_hidden;
using testsupport::write_file;

// A shell archive of one file.
std::string archive(const std::string& name, const std::string& text) {
  return testsupport::shell_archive({{name, text}});
}

// A shell archive that recreates one file, name, and is size bytes long
// in all, its text lines of "a"s.
std::string archive_of_size(const std::string& name, std::size_t size) {
  const std::size_t frame = archive(name, "").size();
  std::string text;
  while (frame + text.size() < size) {
    const std::size_t room = size - frame - text.size();
    text += std::string(std::min<std::size_t>(room, 64) - 1, 'a') + "\n";
  }
  return archive(name, text);
}

// The text archive_of_size recreates.
std::string text_of(const std::string& archive) {
  const std::size_t start = archive.find("'END-OF-FILE'\n") + 14;
  return archive.substr(start, archive.rfind("END-OF-FILE\n") - start);
}

constexpr std::size_t SPOOL_DISK = 256 * 1024;

struct FullSpoolCase {
  std::string name;
  std::vector<std::string> args;
  std::size_t archive_size;
  std::string out;  // empty: the spool cannot hold the archive
};

void PrintTo(const FullSpoolCase& c, std::ostream* os) { *os << c.name; }

const FullSpoolCase FULL_SPOOL_CASES[] = {
    {"SeveralMegabytesOnStandardInput", {}, 3'000'000, ""},
    {"SeveralMegabytesThroughAPipeNamedAsFile", {"/dev/stdin"}, 3'000'000, ""},
    // Every block but the last fits: the last reaches the disk only when
    // the spool is flushed before it is read back.
    {"OnlyTheLastFewBytesFindNoRoom", {}, SPOOL_DISK + 4, ""},
    {"AnArchiveThatFitsIsUnpacked", {}, 200'000, "standard input:\nx - big.txt\n"},
};

class PeelarcFullSpool : public testing::TestWithParam<FullSpoolCase> {};

TEST_P(PeelarcFullSpool, LeavesNothing) {
  const FullSpoolCase& c = GetParam();
  TempDir dir, spool;
  TmpfsMount disk(spool.path(), "size=" + std::to_string(SPOOL_DISK) + ",mode=0700");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs for the spool (needs root with mount rights): "
                 << std::strerror(disk.error());
  Invocation proc = peelarc(c.args, dir.path());
  proc.input = archive_of_size("big.txt", c.archive_size);
  ASSERT_EQ(proc.input.size(), c.archive_size);
  proc.env["TMP"] = spool.path();
  const ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, c.out);
  if (c.out.empty()) {
    EXPECT_EQ(with_spool_number_hidden(r.err), "peelarc: " + spool.path() + "/peel.NNNNN: No space left on device\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(list_tree(dir.path()).empty());
  } else {
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(dir / "big.txt") == text_of(proc.input));
  }
  EXPECT_TRUE(list_tree(spool.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, PeelarcFullSpool, testing::ValuesIn(FULL_SPOOL_CASES),
                         [](const testing::TestParamInfo<FullSpoolCase>& param) { return param.param.name; });

// Inputs that exist but may not be read. Root may read them all, so these
// run only for another user.
struct LockedCase {
  std::string name;
  std::vector<std::string> args;
  bool stdin_redirected_by_shell;  // sh -c 'exec peelarc < locked.shar'
  std::string input;               // on standard input through a pipe
  std::string tmp;                 // TMP, relative to the working directory; empty: a directory of its own
  std::string out, err;
  int status;
  std::vector<std::string> made;  // of a.txt, b.txt and in.txt, the ones unpacked
};

void PrintTo(const LockedCase& c, std::ostream* os) { *os << c.name; }

const LockedCase LOCKED_CASES[] = {
    // The shell opens the file before peelarc is started: peelarc never runs.
    {"StandardInputFromALockedFile", {}, true, "", "", "", "sh: 1: cannot open locked.shar: Permission denied\n", 2, {}},
    {"ALockedFile", {"locked.shar"}, false, "", "", "", "peelarc: locked.shar: Permission denied\n", 1, {}},
    {"ALockedFileEndsTheRun",
     {"a.shar", "locked.shar", "b.shar"},
     false,
     "",
     "",
     "a.shar:\nx - a.txt\n",
     "peelarc: locked.shar: Permission denied\n",
     1,
     {"a.txt"}},
    {"AFileInADirectoryThatCannotBeSearched", {"shut/in.shar"}, false, "", "", "",
     "peelarc: shut/in.shar: Permission denied\n", 1, {}},
    {"ChangingToAnUnsearchableDirectory", {"-d", "shut", "in.shar"}, false, "", "", "",
     "peelarc: Cannot chdir to `shut'\n", 2, {}},
    {"ASpoolDirectoryThatCannotBeWritten", {}, false, archive("a.txt", "a\n"), "sealed", "",
     "peelarc: sealed/peel.NNNNN: Permission denied\n", 1, {}},
};

class PeelarcLockedInput : public testing::TestWithParam<LockedCase> {};

TEST_P(PeelarcLockedInput, UnpacksNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "needs a non-root user: root reads files of mode 000";
  const LockedCase& c = GetParam();
  TempDir dir, spool;
  write_file(dir / "a.shar", archive("a.txt", "a\n"));
  write_file(dir / "b.shar", archive("b.txt", "b\n"));
  write_file(dir / "locked.shar", archive("in.txt", "locked\n"));
  ASSERT_EQ(::chmod((dir / "locked.shar").c_str(), 0), 0);
  ASSERT_EQ(::mkdir((dir / "shut").c_str(), 0755), 0);
  write_file(dir / "shut/in.shar", archive("in.txt", "shut\n"));
  ASSERT_EQ(::chmod((dir / "shut").c_str(), 0), 0);
  ASSERT_EQ(::mkdir((dir / "sealed").c_str(), 0555), 0);

  Invocation proc = c.stdin_redirected_by_shell
                        ? testsupport::through_sh("exec \"$1\" < locked.shar", {"sh", PEELARC_PATH}, dir.path())
                        : peelarc(c.args, dir.path());
  proc.input = c.input;
  proc.env["TMP"] = c.tmp.empty() ? spool.path() : c.tmp;
  const ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(with_spool_number_hidden(r.err), c.err);
  EXPECT_EQ(r.status, c.status);
  for (const char* name : {"a.txt", "b.txt", "in.txt"}) {
    const bool expected = std::find(c.made.begin(), c.made.end(), name) != c.made.end();
    EXPECT_EQ(file_exists(dir / name), expected) << name;
  }
  EXPECT_TRUE(list_tree(spool.path()).empty());
  EXPECT_TRUE(list_tree(dir / "sealed").empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, PeelarcLockedInput, testing::ValuesIn(LOCKED_CASES),
                         [](const testing::TestParamInfo<LockedCase>& param) { return param.param.name; });

// A first archive whose shell ends at once while several megabytes of it
// are still to be written into the shell's pipe; the next archive must
// still be unpacked, by a shell of its own.
struct EarlyEndCase {
  std::string name;
  std::vector<std::string> args;
  std::string input;
  std::string out;
};

void PrintTo(const EarlyEndCase& c, std::ostream* os) { *os << c.name; }

std::string filler_lines() {
  std::string lines;
  while (lines.size() < 4'000'000) lines += "# a comment line the first archive's shell never reads\n";
  return lines;
}

const std::string EARLY_EXIT = "#!/bin/sh\necho early\nexit 3\n";
const std::string NEXT = "Subject: part 2\n\n" + archive("next.txt", "n\n");

const EarlyEndCase EARLY_END_CASES[] = {
    {"SplitModeOnStandardInputManyLines",
     {"-e"},
     EARLY_EXIT + filler_lines() + "exit 0\n" + NEXT,
     "standard input:\nearly\nstandard input:\nx - next.txt\n"},
    // A line of several megabytes goes to the shell in pieces, all of them
    // after it has gone; the split line after it is still seen.
    {"SplitModeOnStandardInputOneLongLine",
     {"-e"},
     EARLY_EXIT + std::string(4'000'000, '#') + "\nexit 0\n" + NEXT,
     "standard input:\nearly\nstandard input:\nx - next.txt\n"},
    {"StdinNamedAsFileThenASecondFile",
     {"/dev/stdin", "next.shar"},
     "#!/bin/sh\necho early\nexit 0\n" + filler_lines(),
     "/dev/stdin:\nearly\nnext.shar:\nx - next.txt\n"},
};

class PeelarcShellEndsEarly : public testing::TestWithParam<EarlyEndCase> {};

TEST_P(PeelarcShellEndsEarly, NextIsUnpacked) {
  const EarlyEndCase& c = GetParam();
  TempDir dir, spool;
  write_file(dir / "next.shar", NEXT);
  Invocation proc = peelarc(c.args, dir.path());
  proc.input = c.input;
  proc.env["TMP"] = spool.path();
  const ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(read_file(dir / "next.txt"), "n\n");
  EXPECT_TRUE(list_tree(spool.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Faults, PeelarcShellEndsEarly, testing::ValuesIn(EARLY_END_CASES),
                         [](const testing::TestParamInfo<EarlyEndCase>& param) { return param.param.name; });

}  // namespace

// Every program under the faults a user's system hands it: standard output
// on a full device, closed, or a pipe whose reader has gone; standard input
// closed or arriving a byte at a time; and for peelarc a spool directory on
// a full disk, inputs it may not read, and a shell that stops reading early.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ostream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/helpers/expected_banners.h"
#include "tests/helpers/peelarc_test_support.h"
#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"

namespace {

using testsupport::file_exists;
using testsupport::list_tree;
using testsupport::ProcessResult;
using testsupport::Invocation;
using testsupport::read_file;
using testsupport::run_process;
using testsupport::TempDir;
using testsupport::write_file;

// ---------------------------------------------------------------------------
// hashbill, glyphwall, crstrip, crplus and gzfind

enum class Input { PIPE, CLOSED };
enum class Output { PIPE, FULL_DEVICE, CLOSED, BROKEN_PIPE };

struct StreamFault {
  std::string name;
  std::string path;
  std::vector<std::string> argv;  // argv[0] first
  Input input_kind;
  std::string input;
  std::size_t trickle;  // bytes per piece on the input pipe, 0: all at once
  Output output_kind;
  std::string out;  // compared only when standard output is a readable pipe
  std::string err;
  int status;  // 128 + SIGPIPE for a broken pipe
};

void PrintTo(const StreamFault& c, std::ostream* os) { *os << c.name; }

const std::string SIG = "\x1f\x8b\x08";

const std::string& A_BANNER = testsupport::HASHBILL_A;

const std::string& LETTER_I = testsupport::GLYPHWALL_I;

const std::string EOF_NOTE = "EOF on std input\n";

// About a megabyte of banners: more than a pipe holds and more than the
// programs' output buffers, so they write while still drawing.
std::vector<std::string> many_words(const std::string& program) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), 2000, "WWWWWWWWWW");
  return argv;
}

// About a megabyte of text in many lines, with the given line end.
std::string many_lines(const std::string& line_end) {
  std::string text;
  while (text.size() < 1'000'000) text += "a line of text for the filter" + line_end;
  return text;
}

// Bytes with no signature in them but near misses, with the signature
// itself put at offset at (none when at is npos).
std::string package(std::size_t size, std::size_t at) {
  std::string bytes;
  while (bytes.size() < size) bytes += "pkg\x1f\x8b\x09\x1f";
  bytes.resize(size);
  if (at != std::string::npos) bytes.replace(at, SIG.size(), SIG);
  return bytes;
}

std::string write_error(const std::string& program, int errnum) {
  return program + ": write error: " + std::strerror(errnum) + "\n";
}

std::vector<StreamFault> stream_faults() {
  const int broken = 128 + SIGPIPE;
  const std::string NOSPC_H = write_error("hashbill", ENOSPC), BADF_H = write_error("hashbill", EBADF);
  const std::string NOSPC_G = write_error("glyphwall", ENOSPC), BADF_G = write_error("glyphwall", EBADF);
  const std::string NOSPC_Z = write_error("gzfind", ENOSPC), BADF_Z = write_error("gzfind", EBADF);
  const std::string H = HASHBILL_PATH, G = GLYPHWALL_PATH, Z = GZFIND_PATH;
  const std::string found_at_300 = package(600, 300);
  std::vector<StreamFault> cases = {
      // hashbill: banners written at the end, and while drawing.
      {"HashbillOneBannerToAFullDevice", H, {"hashbill", "A"}, Input::PIPE, "", 0, Output::FULL_DEVICE, "", NOSPC_H, 1},
      {"HashbillManyBannersToAFullDevice", H, many_words("hashbill"), Input::PIPE, "", 0, Output::FULL_DEVICE, "", NOSPC_H, 1},
      {"HashbillOneBannerToAClosedOutput", H, {"hashbill", "A"}, Input::PIPE, "", 0, Output::CLOSED, "", BADF_H, 1},
      {"HashbillManyBannersToAClosedOutput", H, many_words("hashbill"), Input::PIPE, "", 0, Output::CLOSED, "", BADF_H, 1},
      {"HashbillOneBannerToABrokenPipe", H, {"hashbill", "A"}, Input::PIPE, "", 0, Output::BROKEN_PIPE, "", "", broken},
      {"HashbillManyBannersToABrokenPipe", H, many_words("hashbill"), Input::PIPE, "", 0, Output::BROKEN_PIPE, "", "", broken},
      {"HashbillNothingToAFullDevice", H, {"hashbill"}, Input::PIPE, "", 0, Output::FULL_DEVICE, "", "", 0},
      {"HashbillNeverReadsAClosedInput", H, {"hashbill", "A"}, Input::CLOSED, "", 0, Output::PIPE, A_BANNER, "", 0},
      {"HashbillClosedInputAndClosedOutput", H, {"hashbill", "A"}, Input::CLOSED, "", 0, Output::CLOSED, "", BADF_H, 1},

      // glyphwall: its 128 KiB output block is filled many times by many banners.
      {"GlyphwallOneBannerToAFullDevice", G, {"glyphwall", "I"}, Input::PIPE, "", 0, Output::FULL_DEVICE, "", NOSPC_G, 1},
      {"GlyphwallManyBannersToAFullDevice", G, many_words("glyphwall"), Input::PIPE, "", 0, Output::FULL_DEVICE, "", NOSPC_G, 1},
      {"GlyphwallOneBannerToAClosedOutput", G, {"glyphwall", "I"}, Input::PIPE, "", 0, Output::CLOSED, "", BADF_G, 1},
      {"GlyphwallManyBannersToAClosedOutput", G, many_words("glyphwall"), Input::PIPE, "", 0, Output::CLOSED, "", BADF_G, 1},
      {"GlyphwallOneBannerToABrokenPipe", G, {"glyphwall", "I"}, Input::PIPE, "", 0, Output::BROKEN_PIPE, "", "", broken},
      {"GlyphwallManyBannersToABrokenPipe", G, many_words("glyphwall"), Input::PIPE, "", 0, Output::BROKEN_PIPE, "", "", broken},
      {"GlyphwallWithoutDashNeverReadsAClosedInput", G, {"glyphwall", "I"}, Input::CLOSED, "", 0, Output::PIPE, LETTER_I, "", 0},
      // A closed standard input reads as one at its end: the note, and
      // the run ends there, as with an empty input.
      {"GlyphwallDashOnAClosedInputIsAtTheEnd", G, {"glyphwall", "-"}, Input::CLOSED, "", 0, Output::PIPE, EOF_NOTE, "", 0},
      {"GlyphwallDashOnAClosedInputEndsTheRun", G, {"glyphwall", "I", "-", "I"}, Input::CLOSED, "", 0, Output::PIPE,
       LETTER_I + EOF_NOTE, "", 0},
      {"GlyphwallDashOnAnEmptyInputIsTheSame", G, {"glyphwall", "I", "-", "I"}, Input::PIPE, "", 0, Output::PIPE,
       LETTER_I + EOF_NOTE, "", 0},
      // The note is output too: losing it is a write error.
      {"GlyphwallEndOfInputNoteToAFullDevice", G, {"glyphwall", "-"}, Input::CLOSED, "", 0, Output::FULL_DEVICE, "", NOSPC_G, 1},

      // gzfind: its one line is written at the end.
      {"GzfindOffsetToAFullDevice", Z, {"gzfind"}, Input::PIPE, found_at_300, 0, Output::FULL_DEVICE, "", NOSPC_Z, 1},
      {"GzfindOffsetToAClosedOutput", Z, {"gzfind"}, Input::PIPE, found_at_300, 0, Output::CLOSED, "", BADF_Z, 1},
      {"GzfindOffsetToABrokenPipe", Z, {"gzfind"}, Input::PIPE, found_at_300, 0, Output::BROKEN_PIPE, "", "", broken},
      // Not found writes nothing, so there is nothing to lose.
      {"GzfindNotFoundToABrokenPipe", Z, {"gzfind"}, Input::PIPE, package(600, std::string::npos), 0, Output::BROKEN_PIPE,
       "", "", 1},
      {"GzfindNotFoundToAFullDevice", Z, {"gzfind"}, Input::PIPE, package(600, std::string::npos), 0, Output::FULL_DEVICE,
       "", "", 1},
      {"GzfindClosedInputIsNotFound", Z, {"gzfind"}, Input::CLOSED, "", 0, Output::PIPE, "", "", 1},
      {"GzfindClosedInputToAFullDevice", Z, {"gzfind"}, Input::CLOSED, "", 0, Output::FULL_DEVICE, "", "", 1},
      // One byte per read: the signature's bytes come in three reads.
      {"GzfindOneByteAtATimeFindsOffset300", Z, {"gzfind"}, Input::PIPE, found_at_300, 1, Output::PIPE, "300\n", "", 0},
      {"GzfindOneByteAtATimeNearMissesOnly", Z, {"gzfind"}, Input::PIPE, package(600, std::string::npos), 1, Output::PIPE,
       "", "", 1},
      {"GzfindOneByteAtATimeSignatureCutByTheEnd", Z, {"gzfind"}, Input::PIPE, package(300, std::string::npos) + "\x1f\x8b",
       1, Output::PIPE, "", "", 1},
  };

  // The two line-end filters, each with its own input form.
  struct Filter {
    std::string name, title, path, small_in, usage;
    std::string large_in;
  };
  const Filter filters[] = {
      {"crstrip", "Crstrip", CRSTRIP_PATH, "a\r\n", "Usage: crstrip < dostextfile > unixtextfile\n", many_lines("\r\n")},
      {"crplus", "Crplus", CRPLUS_PATH, "a\n", "Usage: crplus < unixtextfile > dostextfile\r\n", many_lines("\n")},
  };
  for (const Filter& f : filters) {
    const std::string nospc = write_error(f.name, ENOSPC), badf = write_error(f.name, EBADF);
    const std::string read_badf = f.name + ": read error: " + std::strerror(EBADF) + "\n";
    const std::vector<StreamFault> rows = {
        {f.title + "OneLineToAFullDevice", f.path, {f.name}, Input::PIPE, f.small_in, 0, Output::FULL_DEVICE, "", nospc, 1},
        {f.title + "ManyBlocksToAFullDevice", f.path, {f.name}, Input::PIPE, f.large_in, 0, Output::FULL_DEVICE, "", nospc, 1},
        {f.title + "OneLineToAClosedOutput", f.path, {f.name}, Input::PIPE, f.small_in, 0, Output::CLOSED, "", badf, 1},
        {f.title + "ManyBlocksToAClosedOutput", f.path, {f.name}, Input::PIPE, f.large_in, 0, Output::CLOSED, "", badf, 1},
        {f.title + "OneLineToABrokenPipe", f.path, {f.name}, Input::PIPE, f.small_in, 0, Output::BROKEN_PIPE, "", "", broken},
        {f.title + "ManyBlocksToABrokenPipe", f.path, {f.name}, Input::PIPE, f.large_in, 0, Output::BROKEN_PIPE, "", "",
         broken},
        {f.title + "EmptyInputToAFullDevice", f.path, {f.name}, Input::PIPE, "", 0, Output::FULL_DEVICE, "", "", 0},
        {f.title + "ClosedInputIsAReadError", f.path, {f.name}, Input::CLOSED, "", 0, Output::PIPE, "", read_badf, 1},
        // The read fails first; nothing was written, so that is the one message.
        {f.title + "ClosedInputToAFullDevice", f.path, {f.name}, Input::CLOSED, "", 0, Output::FULL_DEVICE, "", read_badf, 1},
        {f.title + "UsageNeverReadsAClosedInput", f.path, {f.name, "-h"}, Input::CLOSED, "", 0, Output::PIPE, f.usage, "", 1},
    };
    cases.insert(cases.end(), rows.begin(), rows.end());
  }
  return cases;
}

class StreamFaults : public testing::TestWithParam<StreamFault> {};

TEST_P(StreamFaults, OutcomeIsExact) {
  const StreamFault& c = GetParam();
  Invocation proc;
  proc.path = c.path;
  proc.argv = c.argv;
  proc.input = c.input;
  proc.trickle = c.trickle;
  proc.stdin_closed = c.input_kind == Input::CLOSED;
  switch (c.output_kind) {
    case Output::PIPE:
      break;
    case Output::FULL_DEVICE:
      proc.stdout_path = "/dev/full";
      break;
    case Output::CLOSED:
      proc.stdout_closed = true;
      break;
    case Output::BROKEN_PIPE:
      proc.stdout_broken = true;
      break;
  }
  const ProcessResult r = run_process(proc);
  if (c.output_kind == Output::PIPE) {
    EXPECT_EQ(r.out, c.out);
  }
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.signal, c.status == 128 + SIGPIPE ? SIGPIPE : 0);
}

INSTANTIATE_TEST_SUITE_P(Programs, StreamFaults, testing::ValuesIn(stream_faults()),
                         [](const testing::TestParamInfo<StreamFault>& param) { return param.param.name; });

// ---------------------------------------------------------------------------
// peelarc

using testsupport::peelarc;
using testsupport::with_spool_number_hidden;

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

// A tmpfs mounted on a directory for the life of one test, unmounted even
// when the test fails.
class TmpfsMount {
 public:
  TmpfsMount(const std::string& dir, const std::string& options) : dir_(dir) {
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    error_ = mounted_ ? 0 : errno;
  }
  ~TmpfsMount() {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
  }
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }
  int error() const { return error_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  int error_ = 0;
};

// glyphwall writing a file on a disk that fills: its blocks are written
// while the next are drawn, and the first refusal is the one message. What
// fitted is the output's beginning, nothing lost or reordered before it.
TEST(GlyphwallFullDisk, StopsWithOneWriteErrorAndKeepsWhatFitted) {
  const std::vector<std::string> argv = many_words("glyphwall");
  Invocation job;
  job.path = GLYPHWALL_PATH;
  job.argv = argv;
  const std::string all = run_process(job).out;
  ASSERT_GT(all.size(), 512u * 1024);

  TempDir dir;
  TmpfsMount disk(dir.path(), "size=262144");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs (needs root with mount rights): " << std::strerror(disk.error());
  job.stdout_path = dir / "banners";
  const ProcessResult r = run_process(job);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, write_error("glyphwall", ENOSPC));
  EXPECT_EQ(r.status, 1);
  const std::string kept = read_file(dir / "banners");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), all.size());
  EXPECT_TRUE(kept == all.substr(0, kept.size())) << "what fitted is not the output's beginning";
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

TEST_P(PeelarcFullSpool, NothingIsUnpackedAndTheDiskIsLeftEmpty) {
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
    {"ChangingToADirectoryThatCannotBeSearched", {"-d", "shut", "in.shar"}, false, "", "", "",
     "peelarc: Cannot chdir to `shut'\n", 2, {}},
    {"ASpoolDirectoryThatCannotBeWritten", {}, false, archive("a.txt", "a\n"), "sealed", "",
     "peelarc: sealed/peel.NNNNN: Permission denied\n", 1, {}},
};

class PeelarcLockedInput : public testing::TestWithParam<LockedCase> {};

TEST_P(PeelarcLockedInput, IsAnErrorAndNothingIsUnpacked) {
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
    {"StandardInputNamedAsFileThenASecondFile",
     {"/dev/stdin", "next.shar"},
     "#!/bin/sh\necho early\nexit 0\n" + filler_lines(),
     "/dev/stdin:\nearly\nnext.shar:\nx - next.txt\n"},
};

class PeelarcShellEndsEarly : public testing::TestWithParam<EarlyEndCase> {};

TEST_P(PeelarcShellEndsEarly, TheNextArchiveIsStillUnpacked) {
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

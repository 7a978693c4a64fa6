// Inputs past 4 GiB, where a 32-bit long or off_t, or a count kept in 32
// bits, would wrap: crstrip and crplus on a stream and on a regular file,
// gzfind on a package whose member lies past 4 GiB, peelarc on an archive
// from standard input (the spool) whose scripts start past it. The inputs
// are made in each test, by the machine's own yes, head and dd or as
// sparse files, and what a program writes is compared by cmp as it comes,
// so no test holds the input or the output in memory or on disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"

namespace {

using testsupport::for_shell;
using testsupport::Invocation;
using testsupport::ProcessResult;
using testsupport::read_file;
using testsupport::run_process;
using testsupport::TempDir;

constexpr std::uint64_t GIB = std::uint64_t{1} << 30;

// Past 4 GiB, by half a gibibyte, so that a position kept modulo 2^32
// lands inside the input again. Under emulation a 32-bit target reads
// 2.25 GiB, past where its long ends: emulated, the larger size costs more
// than CI's time has for it, and the i386 build, which the kernel here
// runs itself, reads the larger one.
std::uint64_t big_size() {
  return testsupport::emulated() && sizeof(void*) == 4 ? 2 * GIB + GIB / 4 : 4 * GIB + GIB / 2;
}

// sh -c script, with the words after it as $0, $1 and on.
ProcessResult run_sh(const std::string& script, const std::vector<std::string>& words, const std::string& cwd) {
  Invocation job;
  job.path = "/bin/sh";
  job.argv = {"sh", "-c", script};
  job.argv.insert(job.argv.end(), words.begin(), words.end());
  job.cwd = cwd;
  return run_process(job);
}

// What crstrip and crplus make of one stretch of text.
std::string stripped(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

std::string plussed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    if (c != '\r') out += c;
  }
  return out;
}

struct Filter {
  const char* name;
  const char* path;
  std::string (*convert)(const std::string&);
};

const Filter FILTERS[] = {
    {"crstrip", CRSTRIP_PATH, stripped},
    {"crplus", CRPLUS_PATH, plussed},
};

// A line whose carriage returns lie at every place relative to its line
// feed: alone, doubled, last before it; 61 bytes with yes's line feed, so
// that over the input they fall at every place in a block too.
const std::string LINE = "CR-LF text\r\r in pieces \r of one line, a CR alone\r and last\r";

// The input is whole lines of LINE; the output is compared with yes's
// whole lines of the converted line, fed into cmp through a FIFO.
TEST(BigInputs, FiltersCarryAStreamPastFourGibibytes) {
  const std::uint64_t lines = big_size() / (LINE.size() + 1);
  for (const Filter& filter : FILTERS) {
    SCOPED_TRACE(filter.name);
    TempDir dir;
    std::string out_line = filter.convert(LINE + "\n");
    out_line.pop_back();  // yes gives the line feed
    const ProcessResult r = run_sh(
        R"sh(mkfifo expected
yes "$3" | head -c "$5" > expected &
yes "$2" | head -c "$4" | { "$1"; echo "$?" > status; } | cmp - expected
echo "cmp $? $(cat status)")sh",
        {"sh", for_shell(filter.path), LINE, out_line, std::to_string(lines * (LINE.size() + 1)),
         std::to_string(lines * (out_line.size() + 1))},
        dir.path());
    EXPECT_EQ(r.out, "cmp 0 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// A sparse file of big_size() bytes, with text at these offsets.
struct Piece {
  std::uint64_t at;
  std::string text;
};

void write_sparse(const std::string& path, std::uint64_t size, const std::vector<Piece>& pieces) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  for (const Piece& p : pieces)
    ASSERT_EQ(::pwrite(fd, p.text.data(), p.text.size(), static_cast<off_t>(p.at)),
              static_cast<ssize_t>(p.text.size()));
  ::close(fd);
}

// A regular file on standard input is read by each converting thread at
// its block's own offset: the blocks past 2 and 4 GiB, and the text that
// straddles those places, come out where they belong.
TEST(BigInputs, FiltersReadARegularFilePastFourGibibytes) {
  const std::uint64_t size = big_size();
  const std::vector<Piece> pieces = {
      {0, "first line\r\n"},
      {2 * GIB - 7, "across 2 GiB\r\n\r\n"},
      {size > 4 * GIB ? 4 * GIB - 3 : 2 * GIB + 4096, "across the next boundary\r\n"},
      {size - 12, "last line\r\n\r"},
  };
  for (const Filter& filter : FILTERS) {
    SCOPED_TRACE(filter.name);
    TempDir dir;
    write_sparse(dir / "input", size, pieces);
    // The converted pieces move by what was taken from or added before them.
    std::vector<Piece> moved;
    std::int64_t shift = 0;
    for (const Piece& p : pieces) {
      const std::string converted = filter.convert(p.text);
      moved.push_back({static_cast<std::uint64_t>(static_cast<std::int64_t>(p.at) + shift), converted});
      shift += static_cast<std::int64_t>(converted.size()) - static_cast<std::int64_t>(p.text.size());
    }
    write_sparse(dir / "expected", static_cast<std::uint64_t>(static_cast<std::int64_t>(size) + shift), moved);
    const ProcessResult r =
        run_sh(R"sh({ "$1" < input; echo "$?" > status; } | cmp - expected; echo "cmp $? $(cat status)")sh",
               {"sh", for_shell(filter.path)}, dir.path());
    EXPECT_EQ(r.out, "cmp 0 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

const std::string SIGNATURE = "\x1f\x8b\x08";

// gzfind examines the first 2 MiB of what it reads; to reach a member past
// 4 GiB its standard input starts late: the package file itself with its
// offset moved past 4 GiB (dd's skip), or a pipe that tail fills from
// there. The offset is counted from where standard input started.
TEST(BigInputs, GzfindFindsAMemberPastFourGibibytes) {
  const std::uint64_t start = big_size() > 4 * GIB ? 4 * GIB : 2 * GIB;
  TempDir dir;
  // A signature just before the start, where gzfind never reads, and the
  // member past it.
  write_sparse(dir / "package", start + 3 * 1024 * 1024,
               {{start - 2, SIGNATURE}, {start + 1000, SIGNATURE + std::string(7, '\0') + "payload"}});
  struct Case {
    const char* name;
    const char* script;
  } cases[] = {
      {"TheFileItself", R"sh({ dd bs=1048576 skip="$2" count=0 2>/dev/null; "$1"; } < package; echo "status $?")sh"},
      {"APipeStartingLate", R"sh(tail -c +"$3" package | "$1"; echo "status $?")sh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r =
        run_sh(c.script, {"sh", for_shell(GZFIND_PATH), std::to_string(start / (1024 * 1024)), std::to_string(start + 1)},
               dir.path());
    EXPECT_EQ(r.out, "1000\nstatus 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// Header lines that begin no script, as many as fill the input up to
// where its archives start, a little short of big_size().
const std::string HEADER_LINE = "Received: from a relay that passed the archive on, by another one";

// peelarc reads standard input from the spool, a file that grows past
// 4 GiB, and finds the scripts past 4 GiB: the search's seek back to
// each script's first line, the search again after the split line, and
// the line counts --list gives. The shells' files and output show that
// every first line reached them. Under emulation, where each row is
// minutes of it, the whole mode's row is left to the runs the kernel makes
// itself (the split row's first archive takes the same seek back).
TEST(BigInputs, PeelarcUnpacksArchivesFromStandardInputPastFourGibibytes) {
  const std::uint64_t header_lines = (big_size() - 4096) / (HEADER_LINE.size() + 1);
  const std::string archives =
      "echo one > one\necho first done\nexit 0\n"
      "More text between the archives\n"
      "echo two > two\necho second done\nexit 0\n";
  const std::string one = std::to_string(header_lines + 1), two = std::to_string(header_lines + 5);
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string out;
    std::vector<std::string> files;
    bool emulated_too = true;
  } cases[] = {
      {"Whole", {}, "standard input:\nfirst done\n", {"one"}, false},
      {"Split", {"-e"}, "standard input:\nfirst done\nstandard input:\nsecond done\n", {"one", "two"}},
      {"Listed",
       {"-e", "--list"},
       "standard input:\n  " + one + "-" + std::to_string(header_lines + 3) + " echo one > one\n" +
           "standard input:\n  " + two + "-" + std::to_string(header_lines + 7) + " echo two > two\n",
       {}},
  };
  for (const Case& c : cases) {
    if (!c.emulated_too && testsupport::emulated()) continue;
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> words = {"sh", for_shell(PEELARC_PATH), HEADER_LINE,
                                      std::to_string(header_lines * (HEADER_LINE.size() + 1)), archives};
    words.insert(words.end(), c.options.begin(), c.options.end());
    // What peelarc and its shells write, error and output in one, is cut
    // short: a peelarc that hands the header to sh would have it write an
    // error a line for gigabytes, and the run ends when head does.
    const ProcessResult r = run_sh(R"sh(peelarc=$1 header=$2 bytes=$3 archives=$4; shift 4
{ yes "$header" | head -c "$bytes"; printf %s "$archives"; } | { "$peelarc" "$@" 2>&1; echo "status $?"; } |
  head -c 4096)sh",
                                   words, dir.path());
    EXPECT_EQ(r.out, c.out + "status 0\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    for (const char* name : {"one", "two"}) {
      const bool made = std::find(c.files.begin(), c.files.end(), name) != c.files.end();
      EXPECT_EQ(testsupport::file_exists(dir / name) ? read_file(dir / name) : "(none)",
                made ? std::string(name) + "\n" : "(none)")
          << name;
    }
  }
}

}  // namespace

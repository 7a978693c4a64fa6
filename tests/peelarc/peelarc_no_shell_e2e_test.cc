// peelarc --no-shell run as a user runs it, against sh run in the test
// itself: every archive the dialect takes, from tests/data, from the
// corpus of real postings beside the source tree (../shared/corpus, where
// there is one) and written here for each construct, must make the same
// tree as sh makes of it and print what sh prints; every refused one
// writes nothing and says why. sh runs confined where this machine can
// confine it, else in the test's own scratch directory.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/helpers/peelarc_test_support.h"
#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::Invocation;
using testsupport::ProcessResult;
using testsupport::TempDir;

// The real postings kept beside the source tree, when this checkout has them.
std::string shared_corpus() {
  // A path ending in a slash loses only that slash to its first parent_path(). So if test_data("")
  // ends in one, the three calls climb two directories, from tests/data to the top of the source
  // tree, and ".." then steps beside it.
  const fs::path path = fs::path(testsupport::test_data("")).parent_path().parent_path().parent_path() / ".." /
                        "shared" / "corpus" / "shar";
  // An empty string means there is no such corpus, and callers test for it with empty().
  // canonical() throws on a path that does not exist, so the directory check has to come first.
  return fs::is_directory(path) ? fs::canonical(path).string() : std::string();
}

// Archives copied into the source tree, so the tests that use them do not depend on the shared
// corpus being present.
std::string data_corpus() { return testsupport::test_data("peelarc/corpus"); }

// FNV-1a, enough to tell two files' bytes apart in a listing.
std::string digest(const std::string& bytes) {
  // Each byte is xored in before the multiplication, which wraps modulo 2^64 because the type is
  // unsigned. Reading bytes as unsigned char keeps those above 0x7f from being sign-extended into
  // the upper bits of the hash.
  unsigned long long hash = 14695981039346656037ull;
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  // Sixteen hexadecimal digits and the closing NUL.
  char shown[17];
  std::snprintf(shown, sizeof shown, "%016llx", hash);
  return shown;
}

// Every entry below dir: its path, type, mode and, for a file, size and bytes.
std::vector<std::string> snapshot(const std::string& dir) {
  // Entries keep the order list_tree gives, and callers compare whole vectors, so two trees are
  // equal only if they list the same names in the same order. A six-byte file reads like "f 0644 6
  // " and its sixteen-digit digest, a directory like "d 0755".
  std::vector<std::string> entries;
  for (const std::string& name : testsupport::list_tree(dir)) {
    if (name.empty()) continue;
    const std::string path = dir + "/" + name;
    struct stat st;
    // lstat describes a symbolic link itself and not what it points to, so a dangling link still
    // gets its entry. A name that cannot be examined is left out of the listing.
    if (::lstat(path.c_str(), &st) != 0) continue;
    char mode[8];
    // The mask keeps the set-ID and sticky bits beside the permissions, so a difference in those
    // counts as well. The largest value, 7777, is four digits, which fits the buffer.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    std::string entry = name + " " + mode;
    // Contents are read from regular files only. Opening a FIFO here could block the test for want
    // of a writer, so other types are told apart by name and mode alone.
    if (S_ISREG(st.st_mode)) {
      const std::string bytes = testsupport::read_file(path);
      entry += " " + std::to_string(bytes.size()) + " " + digest(bytes);
    } else if (S_ISLNK(st.st_mode)) {
      // Only the fact that it is a link is recorded, not its target.
      entry += " link";
    }
    entries.push_back(entry);
  }
  return entries;
}

// A fresh place for one run: the archives beside the unpack directory
// "out", which is the working directory (so a FILE reads "../NAME"), a
// spool directory of its own, and a directory "outside" that must stay
// empty.
struct Scratch {
  // Must stay the first member: the paths below are initialized from it, and members are
  // initialized in the order they are declared.
  TempDir tmp;
  std::string out = tmp / "out";
  std::string spool = tmp / "spool";
  std::string outside = tmp / "outside";

  Scratch() {
    fs::create_directories(out);
    fs::create_directories(spool);
    fs::create_directories(outside);
  }

  // Puts a file in the scratch root, one level above the working directory of the run. An archive
  // placed as "a.shar" is therefore named "../a.shar" on the command line.
  void place(const std::string& name, const std::string& bytes) const { testsupport::write_file(tmp / name, bytes); }

  // Runs peelarc in the unpack directory. The two kinds of name differ: args are read relative to
  // "out", while stdin_name is relative to the scratch root, as in place(). A null stdin_name
  // leaves the invocation's standard input as peelarc() set it up.
  ProcessResult run(const std::vector<std::string>& args, const std::string* stdin_name = nullptr) const {
    Invocation proc = testsupport::peelarc(args, out);
    if (stdin_name != nullptr) proc.stdin_path = tmp / *stdin_name;
    // Temporary files go to a directory of this run's own, so compare() can check that none is
    // left behind.
    proc.env["TMP"] = spool;
    return testsupport::run_process(proc);
  }
};

// How sh is run to compare with: confined where this machine can, else plainly in the scratch directory.
// Under emulation, or with an sh of another architecture than peelarc's,
// a confined shell's failures would be the confinement's, not the archive's.
bool confined_reference() {
  // The static is initialized once per process, so the probe costs one run however many
  // comparisons follow, and they all get the same answer.
  static const bool confined = [] {
    if (testsupport::confinement_out_of_reach() != nullptr) return false;
    Scratch s;
    s.place("probe.shar", "#!/bin/sh\necho probe\n");
    // Calls run() directly and not run_shell(), which asks confined_reference() itself and would
    // enter this static's initialization again before it has finished.
    return s.run({"--confine", "../probe.shar"}).status == 0;
  }();
  return confined;
}

// sh's run of the same archives: its output, its own complaints (without
// the confinement's warnings, which say nothing of the archive) and status.
ProcessResult run_shell(const Scratch& s, std::vector<std::string> args, const std::string* stdin_name = nullptr) {
  // args is this function's own copy, so the caller's list does not gain the option. It goes in
  // front, ahead of the file names.
  if (confined_reference()) args.insert(args.begin(), "--confine");
  ProcessResult r = s.run(args, stdin_name);
  if (confined_reference()) {
    // The warnings have to be the very start of standard error before they are cut off. What
    // remains can then be compared with the --no-shell run, which prints no such warnings.
    const std::string warnings = testsupport::confine_warnings("peelarc");
    EXPECT_EQ(r.err.compare(0, warnings.size(), warnings), 0) << r.err;
    r.err.erase(0, std::min(warnings.size(), r.err.size()));
  }
  return r;
}

// What --no-shell must give beside sh.
enum class Expect {
  SAME,         // the same tree, output, errors and status
  COMPLAINING,  // the same tree and output; both report on standard error, each in its own words
  REFUSED,      // nothing written, the message given, status 1
};

// An input file: the name it gets in the scratch root and its full contents.
struct Archive {
  std::string name;
  std::string bytes;
};

// One row of a test table. It is an aggregate filled by position, so moving a field changes the
// meaning of the rows below; from_stdin comes last with a default so that most rows can leave it
// out.
struct Comparison {
  const char* name;
  std::vector<Archive> archives;
  // Given to both runs, ahead of the file names; compare() and run_shell() add --no-shell and
  // --confine themselves.
  std::vector<std::string> options;
  std::vector<std::string> dirs;  // made in the unpack directory first
  std::map<std::string, std::string> files;  // made there first
  Expect expect;
  std::string message;  // REFUSED: standard error
  std::string out;      // REFUSED: standard output (the name lines)
  // The first archive is fed to standard input and no file names are passed.
  bool from_stdin = false;
};

// gtest finds this overload by argument-dependent lookup and prints the case's name in its
// messages; without it the parameter would be shown as raw bytes.
void PrintTo(const Comparison& c, std::ostream* os) { *os << c.name; }

// Gives a scratch place its starting state. Directories are made before files because a file may
// lie in one of them, as tally/README does. create_directories accepts a directory that is already
// there, so repeated entries in dirs do no harm.
void prepare(const Scratch& s, const Comparison& c) {
  for (const Archive& archive : c.archives) s.place(archive.name, archive.bytes);
  for (const std::string& dir : c.dirs) fs::create_directories(s.out + "/" + dir);
  for (const auto& [name, bytes] : c.files) testsupport::write_file(s.out + "/" + name, bytes);
}

// Options first, then the archives in order: {"-e"} with 10-two-archives.shar gives "-e
// ../10-two-archives.shar". With from_stdin the options are all there is.
std::vector<std::string> arguments(const Comparison& c) {
  std::vector<std::string> args = c.options;
  if (!c.from_stdin)
    for (const Archive& archive : c.archives) args.push_back("../" + archive.name);
  return args;
}

// Runs c with --no-shell and with sh, each in a scratch place of its own, and compares.
void compare(const Comparison& c) {
  // Two places prepared alike, so neither run can see or build on what the other made.
  Scratch mine, theirs;
  prepare(mine, c);
  prepare(theirs, c);
  // Taken after prepare(), so a refusal has to leave the files and directories made beforehand
  // untouched as well, down to their modes and bytes.
  const std::vector<std::string> before = snapshot(mine.out);
  std::vector<std::string> args = arguments(c);
  args.insert(args.begin(), "--no-shell");
  // from_stdin needs at least one archive, since front() is taken from the list.
  const ProcessResult r = mine.run(args, c.from_stdin ? &c.archives.front().name : nullptr);
  // Checked ahead of the branch below, so it holds for refused archives and for those carried out.
  EXPECT_EQ(testsupport::list_tree(mine.outside), std::vector<std::string>{});
  EXPECT_EQ(testsupport::list_tree(mine.spool), std::vector<std::string>{});
  if (c.expect == Expect::REFUSED) {
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(snapshot(mine.out), before);
    // sh is not run for a refused case: the expected output and message stand in the table, and
    // there is no tree to compare.
    return;
  }
  // The arguments are built afresh, because args already carries --no-shell.
  const ProcessResult sh = run_shell(theirs, arguments(c), c.from_stdin ? &c.archives.front().name : nullptr);
  EXPECT_EQ(snapshot(mine.out), snapshot(theirs.out));
  EXPECT_EQ(r.out, sh.out);
  // The status is peelarc's own and not that of the script. The case "Exit", whose script ends
  // with "exit 3", must still give 0 in both runs.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(sh.status, 0);
  if (c.expect == Expect::SAME) {
    EXPECT_EQ(r.err, sh.err);
    return;
  }
  // The tree, output and status have already been held to the same standard as for SAME. Only the
  // wording of the errors is left free, but neither side may be silent.
  EXPECT_NE(sh.err, "");
  EXPECT_NE(r.err, "");
  // Each report names the input and the line it stands on.
  for (std::size_t at = 0; at < r.err.size();) {
    // A last line without a newline gives npos; substr then takes what is left, and the step below
    // moves to the end of the text so that the loop stops.
    const std::size_t end = r.err.find('\n', at);
    const std::string line = r.err.substr(at, end - at);
    // rfind with position 0 can match only at the start of the line, so this is a prefix test.
    EXPECT_EQ(line.rfind("peelarc: ", 0), 0u) << line;
    EXPECT_NE(line.find(": line "), std::string::npos) << line;
    at = end == std::string::npos ? r.err.size() : end + 1;
  }
}

// Keeps the order of names, which becomes the order on the command line. That matters for the
// parts of a set, where StrsedInOrder and StrsedOutOfOrder differ in just this.
std::vector<Archive> corpus(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<Archive> archives;
  for (const std::string& name : names) archives.push_back({name, testsupport::read_file(dir + "/" + name)});
  return archives;
}

// ---- the corpus of tests/data

std::vector<Comparison> data_cases() {
  const std::string d = data_corpus();
  // Captures d by reference, which is sound because the lambda is not used after this function
  // returns.
  const auto one = [&](const char* name) { return corpus(d, {name}); };
  // Directories that 16-long-lines-clobber.shar writes into. With them made beforehand both runs
  // agree in full; TallyWithoutDirectories leaves them out and expects complaints from both.
  const std::vector<std::string> tally = {"tally/ex/more", "tally/src"};
  // Rows give name, archives, options, directories, files, expectation, standard error, standard
  // output and from_stdin. Several archives appear more than once with another option or starting
  // tree, to take the other branch of their own tests for existing files. A refused row lists the
  // name lines too: NestedSplitInsideTheMember has two, since splitting with -e finds a second
  // archive inside the first one's member, and neither piece may write.
  return {
      {"CutOnShebang", one("01-cut-on-shebang.shar"), {}, {}, {}, Expect::SAME, "", ""},
      {"TearHere", one("02-tear-here-colon-lines.shar"), {}, {}, {}, Expect::SAME, "", ""},
      {"TearHereSplit", one("02-tear-here-colon-lines.shar"), {"-e"}, {}, {}, Expect::SAME, "", ""},
      {"TearHereFromStandardInput", one("02-tear-here-colon-lines.shar"), {}, {}, {}, Expect::SAME, "", "", true},
      {"ProseIfLine", one("03-prose-if-line.shar"), {}, {}, {}, Expect::REFUSED,
       "peelarc: ../03-prose-if-line.shar: has a syntax error at line 19: `Kim Example <north!example!kim>'\n",
       "../03-prose-if-line.shar:\n"},
      {"DateFirst", one("04-date-first-colon-script.shar"), {}, {}, {}, Expect::SAME, "", ""},
      {"EchoAfterHeaders", one("05-echo-after-headers.shar"), {}, {}, {}, Expect::SAME, "", ""},
      {"ColonCut", one("06-article-line-colon-cut.shar"), {}, {}, {}, Expect::SAME, "", ""},
      {"SetAndCase", one("07-colon-lines-then-path.shar"), {}, {}, {}, Expect::SAME, "", ""},
      {"MkdirQuietly", one("08-hash-cut-line-mkdir.shar"), {}, {}, {}, Expect::SAME, "", ""},
      {"MkdirAgain", one("08-hash-cut-line-mkdir.shar"), {}, {"modecheck/src", "modecheck/docs"}, {}, Expect::SAME,
       "", ""},
      {"Awf", one("09-awf.shar"), {"-e"}, {}, {}, Expect::SAME, "", ""},
      {"TwoArchivesWhole", one("10-two-archives.shar"), {}, {}, {}, Expect::SAME, "", ""},
      {"TwoArchivesSplit", one("10-two-archives.shar"), {"-e"}, {}, {}, Expect::SAME, "", ""},
      {"DigestWithCd", one("11-digest-diff-cd.shar"), {"-e"}, {}, {}, Expect::SAME, "", ""},
      {"DigestFilesExist", one("11-digest-diff-cd.shar"), {"-e"}, {"sys/v"}, {{"PORT_README", "mine\n"}},
       Expect::SAME, "", ""},
      {"NestedWhole", one("12-nested-archive.shar"), {}, {}, {}, Expect::SAME, "", ""},
      {"NestedSplitInsideTheMember", one("12-nested-archive.shar"), {"-e"}, {}, {}, Expect::REFUSED,
       "peelarc: ../12-nested-archive.shar: ends inside the command that begins at line 60: "
       "`if test -f 'local.shar''\n",
       "../12-nested-archive.shar:\n../12-nested-archive.shar:\n"},
      {"StrsedInOrder", corpus(d, {"13-strsed-part01.shar", "14-strsed-part02.shar", "15-strsed-part03.shar"}), {}, {},
       {}, Expect::SAME, "", ""},
      {"StrsedOutOfOrder", corpus(d, {"13-strsed-part01.shar", "15-strsed-part03.shar"}), {}, {}, {}, Expect::SAME, "",
       ""},
      {"StrsedPartTwoAlone", corpus(d, {"14-strsed-part02.shar"}), {}, {}, {}, Expect::SAME, "", ""},
      {"TallyWithItsDirectories", one("16-long-lines-clobber.shar"), {}, tally, {}, Expect::SAME, "", ""},
      {"TallyKeepsAFile", one("16-long-lines-clobber.shar"), {}, tally, {{"tally/README", "old\n"}}, Expect::SAME, "",
       ""},
      {"TallyOverwrites", one("16-long-lines-clobber.shar"), {"-c"}, tally, {{"tally/README", "old\n"}}, Expect::SAME,
       "", ""},
      {"TallyWithoutDirectories", one("16-long-lines-clobber.shar"), {}, {}, {}, Expect::COMPLAINING, "", ""},
      {"TwoExitLines", one("17-two-exit-lines.shar"), {}, {}, {}, Expect::SAME, "", ""},
      {"BacktickTest", one("21-bare-exit-then-bars.shar"), {}, {}, {}, Expect::SAME, "", ""},
      {"BacktickTestFilesExist", one("21-bare-exit-then-bars.shar"), {}, {}, {{"lnmirror.c", "x\n"}}, Expect::SAME,
       "", ""},
      {"EchoFirst", one("23-echo-first.shar"), {}, {}, {}, Expect::SAME, "", ""},
      {"SeveralInputs", corpus(d, {"01-cut-on-shebang.shar", "05-echo-after-headers.shar", "23-echo-first.shar"}),
       {}, {}, {}, Expect::SAME, "", ""},
  };
}

// Empty because each comparison makes its own Scratch places; the class only gives the suite its
// name and parameter type.
class PeelarcNoShellDataCorpus : public ::testing::TestWithParam<Comparison> {};

TEST_P(PeelarcNoShellDataCorpus, MakesWhatShMakes) { compare(GetParam()); }

// The test's suffix is the row's name. gtest requires such names to be unique within the suite and
// made of letters, digits and underscores, so a new row must follow that.
INSTANTIATE_TEST_SUITE_P(NoShell, PeelarcNoShellDataCorpus, ::testing::ValuesIn(data_cases()),
                         [](const ::testing::TestParamInfo<Comparison>& param) { return param.param.name; });

// ---- the real postings of ../shared/corpus

struct RealPosting {
  // A row for one posting. The message leaves out the "peelarc: ../FILE: " in front and the
  // newline behind, which the test below adds.
  const char* file;
  std::vector<std::string> options;
  Expect expect;
  const char* message;  // REFUSED
};

// The -e rows hold more than one archive or message in a file. Only the test that takes each
// posting by itself uses the options and expectations; the one that works out the share reads just
// the file names.
const RealPosting REAL_POSTINGS[] = {
    {"01-choose.shar", {}, Expect::SAME, ""},
    {"02-match.shar", {}, Expect::SAME, ""},
    {"03-runtime.shar", {}, Expect::REFUSED, "has a syntax error at line 36: `Roy Smith <allegra!phri!roy>'"},
    {"04-cforth-part1.shar", {}, Expect::SAME, ""},
    {"05-multivol-part1.shar", {}, Expect::SAME, ""},
    {"06-vmail-part02.shar", {}, Expect::SAME, ""},
    {"07-ctrl.shar", {}, Expect::SAME, ""},
    {"08-cops-part02.shar", {}, Expect::SAME, ""},
    {"09-awf.shar", {}, Expect::SAME, ""},
    {"10-3bnet-part02-two-archives.shar", {"-e"}, Expect::SAME, ""},
    {"11-uemacs3-multi-message.shar", {"-e"}, Expect::COMPLAINING, ""},
    {"12-ease-pch-nested.shar", {}, Expect::SAME, ""},
    {"13-strsed-part01.shar", {}, Expect::SAME, ""},
    {"14-strsed-part02.shar", {}, Expect::SAME, ""},
    {"15-strsed-part03.shar", {}, Expect::SAME, ""},
    {"16-abc-part23-longlines.shar", {}, Expect::SAME, ""},
    {"17-abc-patch0-uu-members.shar", {}, Expect::SAME, ""},
    {"21-lndir-csmisc.shar", {}, Expect::SAME, ""},
    {"23-paranoia-echo-first.shar", {}, Expect::SAME, ""},
};

// The directories a part from the middle of a set writes into, as the
// earlier parts would have left them.
std::vector<std::string> directories_named(const std::string& bytes) {
  // Looks for quoted names that start with abc/ and keeps their directory part: 'abc/b/x.c' gives
  // "abc/b". The match itself contains a slash, so rfind always finds one. Bytes without such a
  // name give an empty list, so other postings start from an empty directory. Repeats are kept, as
  // prepare() can make the same directory twice.
  std::vector<std::string> dirs;
  for (std::size_t at = bytes.find("'abc/"); at != std::string::npos; at = bytes.find("'abc/", at + 1)) {
    const std::string path = bytes.substr(at + 1, bytes.find('\'', at + 1) - at - 1);
    dirs.push_back(path.substr(0, path.rfind('/')));
  }
  return dirs;
}

TEST(PeelarcNoShellRealPostings, EachMakesWhatShMakes) {
  const std::string dir = shared_corpus();
  // A checkout without the corpus is no failure, so the test is skipped, not passed without having
  // looked at anything.
  if (dir.empty()) GTEST_SKIP() << "no ../shared/corpus/shar beside the source tree";
  for (const RealPosting& posting : REAL_POSTINGS) {
    SCOPED_TRACE(posting.file);
    Comparison c = {posting.file, corpus(dir, {posting.file}), posting.options, {}, {}, posting.expect, "", ""};
    // Made in both scratch places before either run, and so part of the state a refused posting
    // must leave alone.
    c.dirs = directories_named(c.archives[0].bytes);
    // A refused posting still has its name line on standard output; the reason goes to standard
    // error.
    if (posting.expect == Expect::REFUSED) {
      c.message = std::string("peelarc: ../") + posting.file + ": " + posting.message + "\n";
      c.out = std::string("../") + posting.file + ":\n";
    }
    compare(c);
  }
}

// Of the real postings that sh unpacks, the share --no-shell unpacks to
// the same tree with the same output: at least nine in ten.
TEST(PeelarcNoShellRealPostings, AtLeastNineInTenOfThoseShUnpacksUnpackTheSame) {
  // Each posting alone, but the parts of a set together, in order, as they are meant to be unpacked.
  const std::vector<std::string> set = {"13-strsed-part01.shar", "14-strsed-part02.shar", "15-strsed-part03.shar"};
  // Each entry is a directory and the files from it to unpack in one run. It counts as one
  // posting, however many files it names.
  std::vector<std::pair<std::string, std::vector<std::string>>> postings;
  std::string dir = shared_corpus();
  if (!dir.empty()) {
    for (const RealPosting& posting : REAL_POSTINGS)
      if (std::find(set.begin(), set.end(), posting.file) == set.end()) postings.push_back({dir, {posting.file}});
  } else {
    // The byte-exact copies in tests/data stand in where the corpus is not there.
    dir = data_corpus();
    // Goes with the change of dir just above, which also decides where the set below is read from.
    postings.push_back({dir, {"09-awf.shar"}});
  }
  postings.push_back({dir, set});
  int unpacked_by_sh = 0, same = 0;
  std::string left_to_a_shell;
  for (const auto& [from, names] : postings) {
    // Only the archives and directories matter here. The name, expectation and messages are
    // fillers, since this test counts differences where compare() would fail on them.
    Comparison c = {"", corpus(from, names), {}, {}, {}, Expect::SAME, "", ""};
    c.dirs = directories_named(c.archives[0].bytes);
    Scratch mine, theirs;
    prepare(mine, c);
    prepare(theirs, c);
    // Taken after the directories were made, so that those do not pass for something sh unpacked.
    const std::vector<std::string> before = snapshot(theirs.out);
    std::vector<std::string> args = arguments(c);
    const ProcessResult sh = run_shell(theirs, args);
    // sh unpacks an archive when it makes something of it; what it says on the way is its own.
    if (snapshot(theirs.out) == before) continue;
    // Reached only if sh changed the tree, so a posting that sh itself makes nothing of does not
    // count against --no-shell.
    ++unpacked_by_sh;
    // sh has had its run by now, so the same list can be turned into the one for --no-shell.
    args.insert(args.begin(), "--no-shell");
    // Runs in its own place, prepared like sh's. Standard error is left out of the comparison
    // below, unlike in compare().
    const ProcessResult r = mine.run(args);
    if (r.status == 0 && r.out == sh.out && snapshot(mine.out) == snapshot(theirs.out))
      ++same;
    else
      left_to_a_shell += " " + names.front();
  }
  // Without this, zero out of zero would satisfy the last check and the test would pass having
  // compared nothing.
  ASSERT_GT(unpacked_by_sh, 0);
  // Printed on success too, so the share can be read from the log. Each name in left_to_a_shell
  // brings its own leading space, which is why the format has none.
  std::printf("--no-shell unpacks %d of the %d real postings that sh unpacks;%s%s\n", same, unpacked_by_sh,
              left_to_a_shell.empty() ? " none is left to a shell" : " left to a shell:", left_to_a_shell.c_str());
  // Multiplied out to stay in whole numbers. With 17 unpacked by sh, 16 the same is enough (160
  // against 153) and 15 is not (150); with two, both must match.
  EXPECT_GE(same * 10, unpacked_by_sh * 9) << left_to_a_shell;
}

// ---- archives written here, one for each construct of the dialect

Comparison construct(const char* name, const std::string& script, std::vector<std::string> options = {},
                     std::map<std::string, std::string> files = {}) {
  Comparison c = {name, {{"a.shar", "#!/bin/sh\n" + script}}, std::move(options), {}, std::move(files),
                  Expect::SAME, "", ""};
  return c;
}

// Each row isolates one construct, and its effect is whatever sh makes of it; no expected output
// is written down. A new row therefore has to behave the same on every run, as both sides are run
// separately.
std::vector<Comparison> construct_cases() {
  // Some rows print only when something is wrong: in "Sizes" f holds "hello" and a newline, 6
  // bytes, so neither "bad" may appear. Others mix lines that a rule touches with lines it must
  // leave alone. "SedX" turns XXb into Xb and keeps c, "SedOtherPrefix" keeps ">r" because its
  // prefix ends in a space, and "TabsStripped" drops leading tabs but not the spaces before
  // "three".
  return {
      construct("CatQuotedDelimiter", "cat > f << 'END'\n$x `y` \\z\nEND\n"),
      construct("CatDelimiterFirst", "cat << END > f\nplain text\nEND\n"),
      construct("CatAppend", "echo one > f\ncat >> f << E\ntwo\nE\n"),
      construct("CatDash", "cat - << \\SHAR_EOF > f\nx\nSHAR_EOF\n"),
      construct("SedX", "sed 's/^X//' > f << \\END\nXa\nXXb\nc\nEND\n"),
      construct("SedDoubleQuotesAndE", "sed -e \"s/^@//\" >\"f\" <<'!The!End!'\n@x\n@@y\n!The!End!\n"),
      construct("SedOtherPrefix", "sed 's/^> //' > f << 'E'\n> q\n>r\nE\n"),
      construct("TabsStripped", "cat > f <<- E\n\tone\n\t\ttwo\n  three\n\tE\n"),
      construct("UnquotedExpanded",
                "X=val\ncat > f << E\n$X ${X} \\$X \\\\ \\q `echo sub` $(echo par) \"$X\" 'q'\nab\\\ncd\nE\n"),
      construct("UnquotedWithBackslashes", "cat > f << E\nprintf(\"%d\\n\", x);\nE\n"),
      construct("BodyToTheEnd", "cat > f << E\nlast line\n"),
      construct("Directories", "mkdir d\nmkdir -p e/f/g\ncd e/f\necho in > h\ncd ../..\necho out > i\n"),
      construct("MkdirExistsQuietly", "mkdir d 2>/dev/null\nmkdir d 2>/dev/null\necho $?\n"),
      construct("MkdirExistsLoudly", "mkdir d\nmkdir d\necho $?\n"),
      construct("Joins", "echo 1 > p.01\necho 2 > p.02\ncat p.01 p.02 > whole\nrm -f p.01 p.02\n"),
      construct("CopyAndMove", "echo x > a\nchmod 751 a\ncp a b\nmv a c\nmkdir d\ncp b d\nmv c d\n"),
      construct("CopyDevNull", "cp /dev/null ark2isdone\n"),
      construct("ChmodForms", "> a\n> b\n> c\n> d\nchmod 0640 a\nchmod u=rw,g=r,o= b\nchmod 'u=rwx,g=rx,o=x' c\n"
                              "chmod +x d\n"),
      construct("RemoveForce", "echo x > a\nrm -f a nothing\n"),
      construct("Tests", "> f\nmkdir d\nfor p in f d nothing; do\n  if test -f $p; then echo $p file\n"
                         "  elif [ -d $p ]; then echo $p dir\n  else echo $p none; fi\n"
                         "  test -s $p || echo $p empty\n  test ! -e $p && echo $p absent\ndone\n"
                         "test a = a -a b != c && echo strings\ntest 3 -lt 4 -o 1 -gt 2 && echo numbers\n"),
      construct("Sizes", "echo hello > f\nif test 6 -ne `wc -c < f`; then echo bad; fi\n"
                         "if test 6 -ne \"$(wc -c < f)\"; then echo bad; fi\nwc -c f\nwc -l < f\nwc -l f\n"
                         "set `wc -c f`; echo $1\n"),
      construct("Checksums", "printf 'hello\\nworld\\n' > f\nmd5sum f > sums\nmd5sum -c sums\nsum f\nsum -s f\n"
                             "set `sum f`; test $1 -eq 46769 && echo sum ok\n"),
      construct("ChecksumFails", "echo x > f\nmd5sum -c << E\n00000000000000000000000000000000  f\nE\necho $?\n"),
      construct("Echoes", "echo 'a\\tb' 'c\\\\d' '\\0101' 'x\\cy' z\necho -n n\necho\necho err >&2\necho both 2>&1\n"
                          "echo x - \"f\" 2>&1\nprintf '%s=%5d|%-3s|%x\\n' a 42 b 255\nprintf 'no newline'\n"),
      construct("AndOrStatus", "false && echo no\nfalse || echo yes\ntrue; echo $?\n: ; echo $?\n! true; echo $?\n"),
      construct("Exit", "echo before\nexit 3\necho after\n"),
      construct("ExitInIf", "if true; then echo in; exit; fi\necho after\n"),
      construct("Variables", "A=1; B=\"$A two\"\nexport B\nexport C=3\necho $A \"$B\" ${C} ${D-unset} ${A+set}\n"),
      construct("MinusC", "echo \"[$1]\" $#\n", {"-c"}),
      construct("NoMinusC", "echo \"[$1]\" $#\n"),
      construct("ForLoop", "for I in 1 2 3; do echo part $I; done\nfor w in 'a b' c; do echo \"<$w>\"; done\n"),
      construct("Case", "set `echo 759 x`\ncase $1 in\n759) echo right;;\n*) echo wrong;;\nesac\n"),
      construct("SubshellRead", "echo 2 > s\n( read S\n  if test \"$S\" != 3; then echo \"unpack part $S\"; exit 1;"
                                " fi\n) < s || echo stopped\n"),
      construct("CommentsAndContinuations", "# a comment\n\n: another\necho one \\\n  two # trailing\n\n"),
      construct("GroupRedirected", "{ echo a; echo b; } > f\n"),
      construct("ClobberCheck",
                "if test -f 'f' -a \"${1}\" != \"-c\" ; then\n  echo shar: Will not clobber existing file \\\"'f'\\\"\n"
                "else\n  echo shar: Extracting \\\"'f'\\\" \\(4 characters\\)\n  sed \"s/^X//\" >'f' <<'END_OF_FILE'\n"
                "Xnew\nEND_OF_FILE\nfi\n",
                {}, {{"f", "old\n"}}),
      construct("ClobberCheckOverwrite",
                "if test -f 'f' -a \"${1}\" != \"-c\" ; then\n  echo keep\nelse\n  echo new > f\nfi\n", {"-c"},
                {{"f", "old\n"}}),
      construct("ExistingFileInTree", "if test -f data; then echo seen; cat data; fi\n", {}, {{"data", "here\n"}}),
      construct("ErrorsReported", "cat > nodir/f << E\nx\nE\necho $?\n", {}, {}),
  };
}

// A suite of its own, so these rows may reuse the instantiation prefix NoShell without clashing
// with the data corpus.
class PeelarcNoShellConstructs : public ::testing::TestWithParam<Comparison> {};

TEST_P(PeelarcNoShellConstructs, MakeWhatShMakes) {
  // A copy, because the expectation may be changed below and GetParam() returns a const reference.
  Comparison c = GetParam();
  // What sh and the tools report they report in their own words.
  if (std::string(c.name) == "MkdirExistsLoudly" || std::string(c.name) == "ChecksumFails" ||
      std::string(c.name) == "ErrorsReported")
    c.expect = Expect::COMPLAINING;
  compare(c);
}

INSTANTIATE_TEST_SUITE_P(NoShell, PeelarcNoShellConstructs, ::testing::ValuesIn(construct_cases()),
                         [](const ::testing::TestParamInfo<Comparison>& param) { return param.param.name; });

// ---- what sh on this system cannot be compared with

// The tests' own uuencoder: no uudecode program is installed to compare with.
std::string uuencoded(const std::string& bytes, const std::string& prefix = "") {
  // Encodes the data lines and the closing zero-length line only; the caller writes "begin" and
  // "end". The prefix goes before each line, for members that a sed command strips.
  std::string lines;
  // A full line carries 45 bytes as 60 characters. The 1000-byte member below makes 22 full lines
  // and one of 10 bytes.
  for (std::size_t at = 0; at < bytes.size(); at += 45) {
    const std::size_t count = std::min<std::size_t>(45, bytes.size() - at);
    // The first character gives the number of bytes on the line: 45 becomes 'M' and 10 becomes
    // '*'. count is at least 1 here, so a blank cannot come out.
    std::string line(1, static_cast<char>(0x20 + count));
    for (std::size_t i = 0; i < count; i += 3) {
      // Bytes past the end of the line read as zero, which fills the last group up to four
      // characters; the count in front tells the decoder to drop them. The result is unsigned, so
      // the shifts below do not meet negative values.
      const auto b = [&](std::size_t k) { return k < count ? static_cast<unsigned char>(bytes[at + k]) : 0u; };
      // Splits three bytes into four values of six bits. "Cat" (0x43 0x61 0x74) gives 16, 54, 5
      // and 52, written as "0V%T".
      const unsigned group[4] = {b(i) >> 2, (b(i) & 3) << 4 | b(i + 1) >> 4, (b(i + 1) & 15) << 2 | b(i + 2) >> 6,
                                 b(i + 2) & 63};
      // Zero is written as a backquote in place of a space, so that no line holds blanks that
      // could be lost at its end.
      for (unsigned value : group) line += value == 0 ? '`' : static_cast<char>(0x20 + value);
    }
    lines += prefix + line + "\n";
  }
  // A line of length zero marks the end of the data. Empty input gives this line alone.
  return lines + prefix + "`\n";
}

TEST(PeelarcNoShellMembers, UuencodedMembersAreDecodedHoweverTheyCome) {
  std::string member;
  // 7 and 256 have no common factor, so the bytes go through all 256 values, NUL and newline among
  // them, before they repeat.
  for (int i = 0; i < 1000; ++i) member += static_cast<char>((i * 7) & 0xff);
  // The same member comes three ways: straight from a here-document, through sed into a pipe, and
  // from a saved file that is decoded and then removed. The uuencoded "end" does not close the
  // here-documents, since their delimiter is the upper-case END.
  const std::string script = "#!/bin/sh\necho x - m.bin\nuudecode << 'END'\nbegin 640 m.bin\n" + uuencoded(member) +
                             "end\nEND\nsed 's/^X//' << 'END' | uudecode\nXbegin 600 n.Z\n" + uuencoded(member, "X") +
                             "Xend\nEND\nmv n.Z n.bin\nsed 's/^X//' > o.uu << 'END'\nXbegin 644 o.bin\n" +
                             uuencoded(member, "X") + "Xend\nEND\nuudecode o.uu && rm o.uu\nexit 0\n";
  Scratch s;
  s.place("a.shar", script);
  const ProcessResult r = s.run({"--no-shell", "../a.shar"});
  EXPECT_EQ(r.out, "../a.shar:\nx - m.bin\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The exact list also shows that n.Z was renamed and that o.uu was removed, which happens only
  // if uudecode reported success.
  EXPECT_EQ(testsupport::list_tree(s.out), (std::vector<std::string>{"m.bin", "n.bin", "o.bin"}));
  for (const char* name : {"m.bin", "n.bin", "o.bin"}) EXPECT_EQ(testsupport::read_file(s.out + "/" + name), member);
  struct stat st;
  ASSERT_EQ(::stat((s.out + "/m.bin").c_str(), &st), 0);
  // The mode comes from "begin 640" in the archive.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// GNU touch takes MMDDhhmm[YY] as a time only under an older POSIX level;
// --no-shell gives it the meaning the archives wrote it with.
TEST(PeelarcNoShellMembers, TouchSetsTheTimesTheArchiveGives) {
  Scratch s;
  s.place("a.shar", "#!/bin/sh\necho x > f\necho y > g\ntouch -am 0312142590 f\ntouch -m -t 200001020304.05 g\n");
  // Built by hand because Scratch::run has no way to set TZ. touch reads its times as local time,
  // so the numbers below hold only with a fixed zone.
  Invocation proc = testsupport::peelarc({"--no-shell", "../a.shar"}, s.out);
  proc.env["TZ"] = "UTC0";
  const ProcessResult r = testsupport::run_process(proc);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  struct stat f, g;
  ASSERT_EQ(::stat((s.out + "/f").c_str(), &f), 0);
  ASSERT_EQ(::stat((s.out + "/g").c_str(), &g), 0);
  // 0312142590 is read as 12 March 1990, 14:25:00. That is 637200000 for the start of the day in
  // UTC plus 51900 seconds. The option -am sets both times.
  EXPECT_EQ(f.st_mtime, 637251900);
  EXPECT_EQ(f.st_atime, 637251900);
  // 2 January 2000, 03:04:05 in UTC. Only the modification time is checked, as g was touched with
  // -m alone.
  EXPECT_EQ(g.st_mtime, 946782245);
  // Had the first time been taken for a file name, a file called 0312142590 would stand here too.
  EXPECT_EQ(testsupport::list_tree(s.out), (std::vector<std::string>{"f", "g"}));
}

// ---- refusals

struct RefusalCase {
  // The script leaves out its "#!" line and the message its trailing newline; the test adds both.
  const char* name;
  std::string script;
  std::string message;  // after "peelarc: ../a.shar: "
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

const RefusalCase REFUSALS[] = {
    {"Make", "echo x > f\ncat > Makefile << E\nall:\nE\nmake all\n", "needs a shell at line 6: `make all'"},
    {"Compiler", "cc -o prog prog.c\n", "needs a shell at line 2: `cc -o prog prog.c'"},
    {"Shell", "sh other.shar\n", "needs a shell at line 2: `sh other.shar'"},
    {"Eval", "eval \"$cmd\"\n", "needs a shell at line 2: `eval \"$cmd\"'"},
    {"PipeIntoOther", "cat f | sort > g\n", "needs a shell at line 2: `sort > g'"},
    {"WhileLoop", "while read l; do :; done < f\n", "needs a shell at line 2: `while read l; do :; done < f'"},
    {"Absolute", "cat > /tmp/f << E\nE\n", "names a path outside the unpack directory at line 2: `/tmp/f'"},
    {"DotDot", "echo x > ../outside/f\n", "names a path outside the unpack directory at line 2: `../outside/f'"},
    {"CdOut", "cd ..\necho x > f\n", "names a path outside the unpack directory at line 2: `..'"},
    {"Link", "ln -s ../outside l\n", "needs a shell at line 2: `ln -s ../outside l'"},
    {"SetUid", "echo x > f\nchmod 4755 f\n", "asks for a set-user-ID or set-group-ID mode at line 3: `4755 f'"},
    {"SetGid", "echo x > f\nchmod g+s f\n", "asks for a set-user-ID or set-group-ID mode at line 3: `g+s f'"},
    {"Terminal", "read answer < /dev/tty\n", "reads from the terminal at line 2: `/dev/tty'"},
    {"ReadsTheScript", "read answer\n", "reads from the terminal at line 2: `read answer'"},
    {"LoopOverOutput", "for f in `ls`; do echo $f; done\n",
     "loops over a command's output at line 2: `for f in `ls`; do echo $f; done'"},
    {"Syntax", "if then\n", "has a syntax error at line 2: `if then'"},
};

class PeelarcNoShellRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PeelarcNoShellRefusals, WriteNothingAndSayWhy) {
  const RefusalCase& c = GetParam();
  Scratch s;
  s.place("a.shar", "#!/bin/sh\n" + c.script);
  // A good archive after the refused one, to show that a refusal ends neither the run nor the
  // unpacking of later inputs.
  s.place("b.shar", "#!/bin/sh\necho x - b\necho b > b\n");
  const ProcessResult r = s.run({"--no-shell", "../a.shar", "../b.shar"});
  // The next archive is unpacked all the same, and the run fails.
  EXPECT_EQ(r.out, "../a.shar:\n../b.shar:\nx - b\n");
  EXPECT_EQ(r.err, "peelarc: ../a.shar: " + c.message + "\n");
  EXPECT_EQ(r.status, 1);
  // Only b may be there: an f would mean that the commands ahead of the refused one had been
  // carried out.
  EXPECT_EQ(testsupport::list_tree(s.out), std::vector<std::string>{"b"});
  EXPECT_EQ(testsupport::list_tree(s.outside), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(NoShell, PeelarcNoShellRefusals, ::testing::ValuesIn(REFUSALS),
                         [](const ::testing::TestParamInfo<RefusalCase>& param) { return param.param.name; });

TEST(PeelarcNoShellRefusals, LinesAreCountedFromTheInputsStartAsTheListingCountsThem) {
  Scratch s;
  s.place("mail.shar", "From: someone\nSubject: tools\n\n--- cut here ---\n#!/bin/sh\necho one\nmake\n");
  Invocation from_stdin = testsupport::peelarc({"--no-shell"}, s.out);
  from_stdin.stdin_path = s.tmp / "mail.shar";
  from_stdin.env["TMP"] = s.spool;
  const ProcessResult r = testsupport::run_process(from_stdin);
  // The "one" that the script echoes is missing, so nothing ran before the refusal.
  EXPECT_EQ(r.out, "standard input:\n");
  EXPECT_EQ(r.err, "peelarc: standard input: needs a shell at line 7: `make'\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(s.run({"--list", "--no-shell", "../mail.shar"}).out,
            "../mail.shar:\n  5-7 #!/bin/sh\n    needs a shell at line 7: `make'\n");
}

// ---- hostile archives: refused or contained, nothing written outside, never a hang

TEST(PeelarcNoShellHostile, EscapesAreRefusedAndNothingIsWrittenOutside) {
  // Reading outside counts as much as writing there. In the second script the first "cd .." only
  // returns to the unpack directory and the next one leaves it. "../outside/../out/f" leads back
  // inside but leaves on the way, and is refused too.
  const std::string escapes[] = {
      "cat > ../outside/f << E\nE\n",
      "mkdir d\ncd d\ncd ..\ncd ..\necho x > outside/f\n",
      "mkdir d\necho x > d/../../outside/f\n",
      "uudecode << 'E'\nbegin 644 ../outside/f\n`\nend\nE\n",
      "cp /etc/passwd f\n",
      "cat ../outside/../out/f\n",
      "test -f /etc/passwd && echo readable\n",
      "wc -c < /etc/shadow\n",
      "md5sum -c << E\n00000000000000000000000000000000  ../outside/x\nE\n",
  };
  for (const std::string& script : escapes) {
    SCOPED_TRACE(script);
    Scratch s;
    s.place("a.shar", "#!/bin/sh\n" + script);
    const ProcessResult r = s.run({"--no-shell", "../a.shar"});
    EXPECT_EQ(r.status, 1);
    // Only the phrase the messages share is checked, since the line and path differ from script to
    // script.
    EXPECT_NE(r.err.find("outside the unpack directory"), std::string::npos) << r.err;
    // The scripts that begin with "mkdir d" must not leave even that directory.
    EXPECT_EQ(testsupport::list_tree(s.out), std::vector<std::string>{});
    EXPECT_EQ(testsupport::list_tree(s.outside), std::vector<std::string>{});
  }
}

TEST(PeelarcNoShellHostile, AMemberNamedThroughALinkAnEarlierArchivePlantedIsRefused) {
  Scratch s;
  // Planted as a shell would, the way an earlier archive unpacked with sh leaves it.
  ASSERT_EQ(::symlink("../outside", (s.out + "/planted").c_str()), 0);
  s.place("b.shar", "#!/bin/sh\nmkdir -p planted/sub\necho x > planted/f\n");
  const ProcessResult r = s.run({"--no-shell", "../b.shar"});
  EXPECT_EQ(r.err, "peelarc: ../b.shar: goes through a symbolic link at line 2: `planted'\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testsupport::list_tree(s.outside), std::vector<std::string>{});
}

TEST(PeelarcNoShellHostile, ALinkPlantedByAConfinedArchiveIsRefusedToTheNext) {
  if (!confined_reference()) GTEST_SKIP() << "this machine cannot confine a shell";
  Scratch s;
  s.place("a.shar", "#!/bin/sh\nln -s ../outside planted\n");
  s.place("b.shar", "#!/bin/sh\necho x > planted/f\n");
  // With both options given, an archive that --no-shell refuses is handed to the confined shell.
  // The link is thus made by the first archive during this same run.
  const ProcessResult r = s.run({"--no-shell", "--confine", "../a.shar", "../b.shar"});
  EXPECT_EQ(r.out, "../a.shar:\n../b.shar:\n");
  // The second notice shows that b.shar was examined after a.shar had been unpacked: before that
  // there was no link for it to go through.
  const std::string notices = testsupport::confine_warnings("peelarc") +
                              "peelarc: ../a.shar: needs a shell at line 2: `ln -s ../outside planted'; unpacking it "
                              "in the confined shell\n"
                              "peelarc: ../b.shar: goes through a symbolic link at line 2: `planted/f'; unpacking it "
                              "in the confined shell\n";
  EXPECT_EQ(r.err.substr(0, notices.size()), notices);
  // What the confined shell then says of the write it could not make is its own.
  EXPECT_EQ(r.err.compare(notices.size(), 4, "sh: "), 0) << r.err;
  // The failed write in the second script does not fail the run.
  EXPECT_EQ(r.status, 0);
  // The confined shell cannot write through the link to outside the unpack directory either.
  EXPECT_EQ(testsupport::list_tree(s.outside), std::vector<std::string>{});
  struct stat st;
  // lstat, so that the check is on the link and not on the directory it points to.
  EXPECT_EQ(::lstat((s.out + "/planted").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(PeelarcNoShellHostile, DevicesFifosAndSetIdModesAreRefused) {
  const struct {
    std::string script;
    std::string message;
  } cases[] = {
      {"cat > fifo << E\nx\nE\n", "opens a device, FIFO or socket at line 2: `fifo'"},
      {"cat fifo\n", "opens a device, FIFO or socket at line 2: `fifo'"},
      {"cat > /dev/sda << E\nx\nE\n", "names a path outside the unpack directory at line 2: `/dev/sda'"},
      {"uudecode << 'E'\nbegin 4755 su\n`\nend\nE\n", "asks for a set-user-ID or set-group-ID mode at line 2: `begin 4755 su'"},
      {"mkdir -m 2755 d\n", "asks for a set-user-ID or set-group-ID mode at line 2: `2755'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    Scratch s;
    // Made for each case, including those that do not name it, so the expected listing is the same
    // throughout. Nothing has the other end open, so a run that opened the FIFO in the ordinary
    // way would block; the refusal has to come before the open.
    ASSERT_EQ(::mkfifo((s.out + "/fifo").c_str(), 0644), 0);
    s.place("a.shar", "#!/bin/sh\n" + c.script);
    const ProcessResult r = s.run({"--no-shell", "../a.shar"});
    EXPECT_EQ(r.err, "peelarc: ../a.shar: " + c.message + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(testsupport::list_tree(s.out), std::vector<std::string>{"fifo"});
  }
  // A device node in the tree, where this user may make one (root, outside a container that forbids it).
  Scratch s;
  // Device 1, 3 is the null device on Linux, so a write that did get through would be discarded.
  // The cases above have already run when this skips.
  if (::mknod((s.out + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "this user cannot make a device node";
  s.place("a.shar", "#!/bin/sh\ncat > null << E\nx\nE\n");
  const ProcessResult r = s.run({"--no-shell", "../a.shar"});
  EXPECT_EQ(r.err, "peelarc: ../a.shar: opens a device, FIFO or socket at line 2: `null'\n");
  EXPECT_EQ(r.status, 1);
}

TEST(PeelarcNoShellHostile, HugeAndDeepArchivesAreContainedOrRefused) {
  // A million lines of two bytes each, which is where the 2000000 bytes expected of "big" come
  // from.
  std::string million = "#!/bin/sh\ncat > big << 'E'\n";
  for (int i = 0; i < 1000000; ++i) million += "x\n";
  million += "E\n";
  std::string deep = "#!/bin/sh\n";
  for (int i = 0; i < 1000; ++i) deep += "if true; then\n";
  for (int i = 0; i < 1000; ++i) deep += "fi\n";
  // The value doubles from 4 bytes each time round. After 14 rounds it is exactly 65536 bytes,
  // which is still allowed, and the 15th makes it 131072. All 20 rounds would give 4 MiB.
  std::string grown = "#!/bin/sh\nx=grow\nfor i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do x=$x$x; done\n";
  // A thousand times a thousand makes a million inner commands, ten times the limit.
  std::string loops = "#!/bin/sh\nfor a in";
  for (int i = 0; i < 1000; ++i) loops += " " + std::to_string(i);
  loops += "; do for b in";
  for (int i = 0; i < 1000; ++i) loops += " " + std::to_string(i);
  loops += "; do : $a$b; done; done\n";
  // The second row cuts the last two characters, "E" and its newline, off the first. Its body then
  // runs to the end of the input and has to give a file of the same size.
  const struct {
    const char* name;
    std::string script;
    std::string message;  // empty: carried out
  } cases[] = {
      {"MillionLineBody", million, ""},
      {"UnendedMillionLineBody", million.substr(0, million.size() - 2), ""},
      {"DeeplyNestedIf", deep, "nests commands deeper than 32 at line 34"},
      {"VariableGrownInALoop", grown, "makes a value longer than 65536 bytes at line 3: "
                                      "`growgrowgrowgrowgrowgrowgrowgrowgrowgrow'"},
      {"NestedLoops", loops, "runs more than 100000 commands at line 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch s;
    s.place("a.shar", c.script);
    const ProcessResult r = s.run({"--no-shell", "../a.shar"});
    EXPECT_EQ(testsupport::list_tree(s.outside), std::vector<std::string>{});
    if (c.message.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.status, 0);
      // Reached by both bodies, the ended and the unended one, so the missing delimiter may
      // neither lose nor add a line.
      EXPECT_EQ(fs::file_size(s.out + "/big"), 2000000u);
    } else {
      EXPECT_EQ(r.err, "peelarc: ../a.shar: " + c.message + "\n");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(testsupport::list_tree(s.out), std::vector<std::string>{});
    }
  }
}

// ---- --list --no-shell, and the fallback under --confine

TEST(PeelarcNoShellList, SaysForEachArchiveWhetherItNeedsAShell) {
  Scratch s;
  s.place("two.shar", "#!/bin/sh\necho x - a\necho a > a\nexit 0\nheaders\n\n#!/bin/sh\necho b > b\nmake b\nexit 0\n");
  const ProcessResult r = s.run({"--list", "--no-shell", "-e", "../two.shar"});
  EXPECT_EQ(r.out,
            "../two.shar:\n  1-4 #!/bin/sh\n    unpacks without a shell\n"
            "../two.shar:\n  7-10 #!/bin/sh\n    needs a shell at line 9: `make b'\n");
  EXPECT_EQ(r.err, "");
  // An archive that needs a shell is only reported here, so the listing still succeeds.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testsupport::list_tree(s.out), std::vector<std::string>{});
  // Without --no-shell the listing is as it was.
  EXPECT_EQ(s.run({"--list", "-e", "../two.shar"}).out, "../two.shar:\n  1-4 #!/bin/sh\n../two.shar:\n  7-10 #!/bin/sh\n");
}

TEST(PeelarcNoShellConfine, WhatNeedsAShellRunsConfinedAndTheRestWithoutOne) {
  if (!confined_reference()) GTEST_SKIP() << "this machine cannot confine a shell";
  Scratch s;
  s.place("plain.shar", "#!/bin/sh\necho x - a\necho a > a\n");
  // tr is what sends this archive to the shell; the two echo commands before it could be done
  // without one.
  s.place("builds.shar", "#!/bin/sh\necho x - b\necho b > b\ntr a-z A-Z < b > B\n");
  const ProcessResult r = s.run({"--no-shell", "--confine", "../plain.shar", "../builds.shar"});
  // "x - b" appears once, so the second archive went to the shell whole and was not first carried
  // out up to the tr line.
  EXPECT_EQ(r.out, "../plain.shar:\nx - a\n../builds.shar:\nx - b\n");
  // Only builds.shar has a notice; plain.shar was unpacked without the shell.
  EXPECT_EQ(r.err, testsupport::confine_warnings("peelarc") +
                       "peelarc: ../builds.shar: needs a shell at line 4: `tr a-z A-Z < b > B'; unpacking it in the "
                       "confined shell\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(testsupport::read_file(s.out + "/B"), "B\n");
}

}  // namespace

// peelarc over shell archives as they were mailed to Usenet source groups
// (tests/data/peelarc/corpus). Two real postings are byte-exact copies,
// awf and the three parts of strsed, whose notices let them travel with
// the source; the rest were written here, each rebuilding the layout and
// the trap of a real posting that could not come along
// (tests/data/README.md names them). Each expectation was taken from
// running the archive's own script with the system's sh in a scratch
// directory: the archives' size checks stay quiet, and the files below
// come back with these sizes. The echo lines in the expected standard
// output are the archives' own progress messages.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/helpers/peelarc_test_support.h"
#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProcessResult;
using testsupport::Invocation;
using testsupport::TempDir;

std::string corpus(const std::string& name) {
  return testsupport::read_file(testsupport::test_data("peelarc/corpus/" + name));
}

// Every regular file below dir as "relative/path size", sorted by path.
std::vector<std::string> files_with_sizes(const std::string& dir) {
  std::vector<std::string> files;
  for (const std::string& name : testsupport::list_tree(dir)) {
    if (name.empty() || name.back() == '/') continue;
    files.push_back(name + " " + std::to_string(fs::file_size(dir + "/" + name)));
  }
  return files;
}

// One run of peelarc in a fresh directory: the archives lie beside the
// output directory "out", which is the working directory, so a FILE
// argument reads "../NAME" and the name lines say so. The spool directory
// (TMP) is a directory of its own, so a left-over spool file shows.
struct Unpacking {
  TempDir tmp;
  std::string out_dir = tmp / "out";
  std::string spool_dir = tmp / "spool";

  Unpacking() {
    fs::create_directories(out_dir);
    fs::create_directories(spool_dir);
  }

  void place(const std::string& archive, const std::string& bytes) const {
    testsupport::write_file(tmp / archive, bytes);
  }

  ProcessResult run(const std::vector<std::string>& args, const std::string* stdin_archive = nullptr) const {
    Invocation proc = testsupport::peelarc(args, out_dir);
    if (stdin_archive) proc.stdin_path = tmp / *stdin_archive;
    proc.env["TMP"] = spool_dir;
    return testsupport::run_process(proc);
  }
};

// A part from the middle of a set writes into directories that the first
// part makes.
const std::vector<std::string> kTallyDirs = {"tally/ex/more", "tally/src"};

const std::string kSeekEcho = R"--(Extracting scan.c
Extracting scan.h
Extracting skip.h
Extracting README
Extracting Makefile
)--";

const std::vector<std::string> kSeekFiles = {"Makefile 32", "README 176", "scan.c 332", "scan.h 149", "skip.h 58"};

const std::string kSpannerEcho = R"--(x - READ_ME
x - Makefile
x - label.h
)--";

const std::vector<std::string> kSpannerFiles = {"Makefile 70", "READ_ME 102", "label.h 105"};

// The first archive of the two-archives file, then the second one.
const std::string kCensusEcho = R"--(x - Makefile
x - census.c
x - printers
)--";
const std::string kSpoolEcho = R"--(x - Makefile
x - spool.c
x - printers
)--";

// Both archives write Makefile (53 bytes, then 88) and printers (39, then 50).
const std::vector<std::string> kBothArchivesFiles = {"Makefile 88", "census.c 132", "printers 50", "spool.c 230"};

const std::string kConfexEcho = R"--(shar: extracting 'README.new' (166 characters)
shar: extracting 'src.diffs' (229 characters)
shar: extracting 'local.shar' (884 characters)
)--";

const std::string kTallyEchoHead = R"--(If this archive is complete, you will see the following message:
          "shar: End of archive 2 (of 3)."
)--";
const std::string kTallyReadmeLine = "shar: Extracting \"tally/README\" (71 characters)\n";
const std::string kTallyEchoTail = R"--(shar: Extracting "tally/ex/counts.tab" (2019 characters)
shar: Extracting "tally/ex/more/steps.tab" (1983 characters)
shar: Extracting "tally/src/tally.c" (236 characters)
shar: End of archive 2 (of 3).
You still must unpack the following archives:
         1 3
)--";

const std::vector<std::string> kTallyFiles = {"ark2isdone 0", "tally/README 71", "tally/ex/counts.tab 2019",
                                              "tally/ex/more/steps.tab 1983", "tally/src/tally.c 236"};

const std::string kAwfEcho = R"--(README:
COPYRIGHT:
Makefile:
awf:
awf.1:
awf.1.out:
common:
dev.dumb:
mac.man:
mac.ms:
pass1:
pass2.base:
pass2.man:
pass2.ms:
pass3:
done
)--";

const std::vector<std::string> kAwfFiles = {
    "COPYRIGHT 1044", "Makefile 862",  "README 1020",     "awf 1008",       "awf.1 5046",    "awf.1.out 6433",
    "common 189",     "dev.dumb 2731", "mac.man 2191",    "mac.ms 2462",    "pass1 5179",    "pass2.base 12311",
    "pass2.man 697",  "pass2.ms 752",  "pass3 9502"};

const std::string kStrsedPart1Echo = R"--(x - extracting README (Text)
x - extracting strsed.3c (Text)
x - extracting strsed.c (Text)
End of part 1
File strsed.c is continued in part 2
)--";

struct CorpusCase {
  const char* name;
  std::vector<std::string> archives;  // FILE arguments, in this order
  std::vector<std::string> options;   // before the FILE arguments
  bool from_stdin;                    // the one archive comes as standard input instead
  std::vector<std::string> dirs;      // made in the output directory beforehand
  std::string out;
  // The shell itself complains on standard error (its wording is the
  // shell's own, so only its origin is checked); otherwise it stays empty.
  bool shell_complains;
  std::vector<std::string> files;  // what is in the output directory afterwards
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.name; }

const CorpusCase kCases[] = {
    // News headers, then "#!/bin/sh-----cut here-----...": the cut line
    // begins with "#", so it is the script's first line. No exit line.
    {"CutLineOnTheShebangLine",
     {"01-cut-on-shebang.shar"},
     {},
     false,
     {},
     "../01-cut-on-shebang.shar:\n",
     false,
     {"README 111", "pick.1 107", "pick.c 339"}},
    // Headers and prose, a "tear here" line, then ":" lines.
    {"TearHereThenColonLines",
     {"02-tear-here-colon-lines.shar"},
     {},
     false,
     {},
     "../02-tear-here-colon-lines.shar:\n" + kSeekEcho,
     false,
     kSeekFiles},
    {"MailedArchiveOnStandardInput",
     {"02-tear-here-colon-lines.shar"},
     {},
     true,
     {},
     "standard input:\n" + kSeekEcho,
     false,
     kSeekFiles},
    // A signature follows its "exit 0": nothing more to find, and no warning.
    {"SplitModeIgnoresTrailingSignature",
     {"02-tear-here-colon-lines.shar"},
     {"-e"},
     false,
     {},
     "../02-tear-here-colon-lines.shar:\n" + kSeekEcho,
     false,
     kSeekFiles},
    // Full news headers; no "#" or ":" line anywhere, the first command is
    // echo; a bare "exit" at the end.
    {"EchoAfterNewsHeaders",
     {"05-echo-after-headers.shar"},
     {},
     false,
     {},
     "../05-echo-after-headers.shar:\n" + kSpannerEcho,
     false,
     kSpannerFiles},
    {"EchoAtTheFirstByte",
     {"23-echo-first.shar"},
     {},
     false,
     {},
     "../23-echo-first.shar:\nx - README\nx - guess.c\n",
     false,
     {"README 141", "guess.c 347"}},
    // ":" comment lines come before its cut line, so the upper-case PATH=
    // line after the cut line is never looked at.
    {"ColonLinesBeforeTheCutLine",
     {"07-colon-lines-then-path.shar"},
     {},
     false,
     {},
     "../07-colon-lines-then-path.shar:\nExtracting ctl.1\nExtracting ctl.c\n",
     false,
     {"ctl.1 97", "ctl.c 316"}},
    // Without -e one shell gets both archives and ends at the first "exit 0".
    {"TwoArchivesWholeModeUnpacksTheFirst",
     {"10-two-archives.shar"},
     {},
     false,
     {},
     "../10-two-archives.shar:\n" + kCensusEcho,
     false,
     {"Makefile 53", "census.c 132", "printers 39"}},
    {"TwoArchivesSplitModeUnpacksBoth",
     {"10-two-archives.shar"},
     {"-e"},
     false,
     {},
     "../10-two-archives.shar:\n" + kCensusEcho + "../10-two-archives.shar:\n" + kSpoolEcho,
     false,
     kBothArchivesFiles},
    {"TwoArchivesSplitModeFromStandardInput",
     {"10-two-archives.shar"},
     {"--exit-0"},
     true,
     {},
     "standard input:\n" + kCensusEcho + "standard input:\n" + kSpoolEcho,
     false,
     kBothArchivesFiles},
    {"TwoArchivesSplitAtGivenString",
     {"10-two-archives.shar"},
     {"--split-at=exit"},
     false,
     {},
     "../10-two-archives.shar:\n" + kCensusEcho + "../10-two-archives.shar:\n" + kSpoolEcho,
     false,
     kBothArchivesFiles},
    // One member, local.shar, is itself a whole archive, stored unprefixed.
    {"NestedArchiveWholeMode",
     {"12-nested-archive.shar"},
     {},
     false,
     {},
     "../12-nested-archive.shar:\n" + kConfexEcho,
     false,
     {"README.new 166", "local.shar 884", "src.diffs 229"}},
    // With -e the member's own "exit 0" line is a split line: the outer
    // shell gets an unfinished here-document and recreates no local.shar;
    // the outer archive's last lines are then an archive of their own.
    {"NestedSplitModeCutsInsideTheMember",
     {"12-nested-archive.shar"},
     {"-e"},
     false,
     {},
     "../12-nested-archive.shar:\n" + kConfexEcho + "../12-nested-archive.shar:\n",
     true,
     {"README.new 166", "src.diffs 229"}},
    // Lines of 990 bytes.
    {"LongLines",
     {"16-long-lines-clobber.shar"},
     {},
     false,
     kTallyDirs,
     "../16-long-lines-clobber.shar:\n" + kTallyEchoHead + kTallyReadmeLine + kTallyEchoTail,
     false,
     kTallyFiles},
    // A prose line "if you get the chance, ..." comes before the script and
    // begins with "if ", so the shell is handed the prose and gives up.
    {"ProseLineBeginningWithIf", {"03-prose-if-line.shar"}, {}, false, {}, "../03-prose-if-line.shar:\n", true, {}},
    {"SeveralFilesInOrder",
     {"01-cut-on-shebang.shar", "05-echo-after-headers.shar"},
     {},
     false,
     {},
     "../01-cut-on-shebang.shar:\n../05-echo-after-headers.shar:\n" + kSpannerEcho,
     false,
     {"Makefile 70", "README 111", "READ_ME 102", "label.h 105", "pick.1 107", "pick.c 339"}},
    // A real posting that ends "exit 0 # Just in case...": in split mode
    // that line ends the one archive, and nothing after it is a second one.
    {"RealPostingEndingJustInCase", {"09-awf.shar"}, {"-e"}, false, {}, "../09-awf.shar:\n" + kAwfEcho, false, kAwfFiles},
    // A real three-part set, each part in its own shell: the later parts
    // carry on the files that the one before left unfinished, and find
    // from its sequence file that it ran.
    {"RealThreePartSetInOrder",
     {"13-strsed-part01.shar", "14-strsed-part02.shar", "15-strsed-part03.shar"},
     {},
     false,
     {},
     "../13-strsed-part01.shar:\n" + kStrsedPart1Echo +
         "../14-strsed-part02.shar:\n"
         "x - Continuing file strsed.c\n"
         "File strsed.c is complete\n"
         "x - extracting Makefile (Text)\n"
         "x - extracting check1.c (Text)\n"
         "x - extracting check2.c (Text)\n"
         "x - extracting examples1 (Text)\n"
         "End of part 2\n"
         "File examples1 is continued in part 3\n"
         "../15-strsed-part03.shar:\n"
         "x - Continuing file examples1\n"
         "File examples1 is complete\n"
         "x - extracting examples2 (Text)\n"
         "x - extracting MANIFEST (Text)\n"
         "You have unpacked the last part\n",
     false,
     {"MANIFEST 305", "Makefile 526", "README 2531", "check1.c 775", "check2.c 907", "examples1 3096", "examples2 632",
      "strsed.3c 10496", "strsed.c 36532"}},
    // The third part after the first: it stops itself, and what the first
    // part left stays as it is.
    {"RealPartsOutOfOrder",
     {"13-strsed-part01.shar", "15-strsed-part03.shar"},
     {},
     false,
     {},
     "../13-strsed-part01.shar:\n" + kStrsedPart1Echo + "../15-strsed-part03.shar:\nPlease unpack part 2 next!\n",
     false,
     {"README 2531", "s2_seq_.tmp 2", "strsed.3c 10496", "strsed.c 14043"}},
};

class PeelarcCorpusArchive : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(PeelarcCorpusArchive, UnpacksLikeSh) {
  const CorpusCase& c = GetParam();
  Unpacking u;
  for (const std::string& archive : c.archives) u.place(archive, corpus(archive));
  for (const std::string& dir : c.dirs) fs::create_directories(u.out_dir + "/" + dir);

  std::vector<std::string> args = c.options;
  if (!c.from_stdin)
    for (const std::string& archive : c.archives) args.push_back("../" + archive);
  ProcessResult r = u.run(args, c.from_stdin ? &c.archives.front() : nullptr);

  EXPECT_EQ(r.out, c.out);
  if (c.shell_complains) {
    EXPECT_EQ(r.err.rfind("sh: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("peelarc"), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_with_sizes(u.out_dir), c.files);
  EXPECT_EQ(testsupport::list_tree(u.spool_dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Corpus, PeelarcCorpusArchive, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CorpusCase>& param) { return param.param.name; });

// The member archive that the nested archive recreates unpacks in its turn,
// and it is the very bytes stored in the outer archive.
TEST(PeelarcCorpusNested, RecreatedMemberArchiveUnpacks) {
  Unpacking u;
  const std::string outer = corpus("12-nested-archive.shar");
  u.place("12-nested-archive.shar", outer);
  ASSERT_EQ(u.run({"../12-nested-archive.shar"}).status, 0);
  const std::string member = testsupport::read_file(u.out_dir + "/local.shar");
  ASSERT_EQ(member.size(), 884u);
  EXPECT_NE(outer.find(member), std::string::npos);

  const std::string member_dir = u.tmp / "member";
  fs::create_directories(member_dir);
  // FILE is opened after -d has changed the directory, hence "../out".
  ProcessResult r = testsupport::run_process(testsupport::peelarc({"-d", "../member", "../out/local.shar"}, u.out_dir));
  EXPECT_EQ(r.out,
            "../out/local.shar:\n"
            "shar: extracting 'Makefile' (45 characters)\n"
            "shar: extracting 'confex.sh' (123 characters)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_with_sizes(member_dir),
            (std::vector<std::string>{"Makefile 45", "confex.sh 123"}));
}

// This archive keeps a file that already exists unless its script gets -c
// as its first argument, which is what the overwrite options give it.
TEST(PeelarcCorpusOverwrite, ExistingFileKeptOrReplaced) {
  struct {
    std::vector<std::string> options;
    bool replaced;
  } const cases[] = {
      {{}, false}, {{"-c"}, true}, {{"-f"}, true}, {{"--overwrite"}, true}, {{"--force"}, true}, {{"-e", "-c"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options.empty() ? std::string("no option") : c.options.back());
    Unpacking u;
    u.place("16-long-lines-clobber.shar", corpus("16-long-lines-clobber.shar"));
    for (const std::string& dir : kTallyDirs) fs::create_directories(u.out_dir + "/" + dir);
    testsupport::write_file(u.out_dir + "/tally/README", "old\n");

    std::vector<std::string> args = c.options;
    args.push_back("../16-long-lines-clobber.shar");
    ProcessResult r = u.run(args);

    const std::string readme_line =
        c.replaced ? kTallyReadmeLine : "shar: Will not clobber existing file \"tally/README\"\n";
    EXPECT_EQ(r.out, "../16-long-lines-clobber.shar:\n" + kTallyEchoHead + readme_line + kTallyEchoTail);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> files = kTallyFiles;
    if (!c.replaced) files[1] = "tally/README 4";
    EXPECT_EQ(files_with_sizes(u.out_dir), files);
  }
}

// The same article with its ":" comment lines trimmed away, as a reader
// might save it: now the cut line is found first, and the upper-case line
// after it shows that this is not a shell archive.
TEST(PeelarcCorpusRefusal, UpperCaseLineAfterTheCutLine) {
  std::string article = corpus("07-colon-lines-then-path.shar");
  const std::string comments =
      ": This is a shar archive.  Extract with sh, not csh.\n"
      ": This archive ends with exit, so do not worry about trailing junk.\n"
      ": ---";
  const std::size_t at = article.find(comments);
  ASSERT_NE(at, std::string::npos);
  article.replace(at, comments.size(), "---");

  Unpacking u;
  u.place("ctrl-trimmed.shar", article);
  for (bool from_stdin : {false, true}) {
    SCOPED_TRACE(from_stdin ? "standard input" : "FILE");
    const std::string archive = "ctrl-trimmed.shar";
    ProcessResult r = from_stdin ? u.run({}, &archive) : u.run({"../ctrl-trimmed.shar"});
    const std::string name = from_stdin ? "standard input" : "../ctrl-trimmed.shar";
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "peelarc: " + name +
                         " is probably not a shell archive\n"
                         "peelarc: The `cut' line was followed by: PATH=/bin:/usr/bin:/usr/ucb\n\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(files_with_sizes(u.out_dir), std::vector<std::string>{});
  }
}

// Members that an archive recreates are not archives themselves: C sources
// are refused, prose finds no commands, and no shell runs for any of them.
TEST(PeelarcCorpusRefusal, RecreatedMembersAreNotArchives) {
  Unpacking u;
  u.place("02-tear-here-colon-lines.shar", corpus("02-tear-here-colon-lines.shar"));
  ASSERT_EQ(u.run({"../02-tear-here-colon-lines.shar"}).status, 0);

  ProcessResult r = u.run({"scan.c", "scan.h", "skip.h", "README"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "peelarc: scan.c looks like raw C code, not a shell archive\n"
            "peelarc: scan.h looks like raw C code, not a shell archive\n"
            "peelarc: skip.h looks like raw C code, not a shell archive\n"
            "peelarc: Found no shell commands in README\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_with_sizes(u.out_dir), kSeekFiles);
}

}  // namespace

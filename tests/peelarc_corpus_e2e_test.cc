// peelarc over real shell archives, once mailed to Usenet source groups
// (byte-exact copies under tests/data/peelarc/corpus). Each expectation was
// taken from running the archive's own script with the system's sh in a
// scratch directory: the archives' size checks stay quiet, and the files
// below come back with these sizes. The echo lines in the expected standard
// output are the archives' own progress messages.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "tests/peelarc_test_support.h"
#include "tests/process_runner.h"
#include "tests/temp_dir.h"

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

const std::vector<std::string> kAbcDirs = {"abc/b",    "abc/bed",   "abc/bio",         "abc/boot",   "abc/btr",
                                           "abc/doc",  "abc/ehdrs", "abc/ex/generate", "abc/ex/try", "abc/ihdrs",
                                           "abc/keys", "abc/tc",    "abc/uhdrs",       "abc/unix"};

const std::string kMatchEcho = R"--(Extracting Execute.c
Extracting Extern.h
Extracting GetPatFile.c
Extracting Global.c
Extracting MakeDesc.c
Extracting match.h
Extracting match.c
Extracting MatchFound.c
Extracting MkDescVec.c
Extracting MoveResidue.c
Extracting PrintLine.c
Extracting PutUsage.c
Extracting Search.s
Extracting Makefile
Extracting README
Extracting match.p
)--";

const std::vector<std::string> kMatchFiles = {
    "Execute.c 2715",    "Extern.h 616",    "GetPatFile.c 1233",  "Global.c 626",    "MakeDesc.c 343", "Makefile 1075",
    "MatchFound.c 1181", "MkDescVec.c 630", "MoveResidue.c 1073", "PrintLine.c 611", "PutUsage.c 774", "README 1201",
    "Search.s 239",      "match.c 2394",    "match.h 400",        "match.p 2712"};

const std::string kMultivolEcho = R"--(x - READ_ME
x - multivol.8
x - maint.doc
x - Makefile
x - multivol.h
x - options.h
x - trace.h
)--";

// The first archive of the two-archives file, then the second one.
const std::string kCensusEcho = R"--(x - Makefile
x - census.c
x - census.h
x - census.man
x - sysprint.man
)--";
const std::string kSpoolEcho = R"--(x - Makefile
x - spool.c
x - spool.doc.ms
x - spool.h
x - spool.man
x - sysprint
x - sysprint.man
)--";

// Both archives write Makefile (63 bytes, then 100) and sysprint.man.
const std::vector<std::string> kBothArchivesFiles = {
    "Makefile 100",      "census.c 3725", "census.h 363",   "census.man 1036", "spool.c 16948",
    "spool.doc.ms 9214", "spool.h 2336",  "spool.man 3574", "sysprint 110",    "sysprint.man 1372"};

const std::string kEaseEcho = R"--(shar: extracting 'README.new' (1849 characters)
shar: extracting 'doc.diffs' (13697 characters)
shar: extracting 'src.diffs' (29805 characters)
shar: extracting 'local.shar' (3624 characters)
)--";

// Part 23 of 25 writes into directories that earlier parts make.
const std::string kAbcEchoHead = R"--(If this archive is complete, you will see the following message:
          "shar: End of archive 23 (of 25)."
)--";
const std::string kAbcReadmeLine = "shar: Extracting \"abc/README\" (2086 characters)\n";
const std::string kAbcEchoTail = R"--(shar: Extracting "abc/README2" (1775 characters)
shar: Extracting "abc/b/b1file.c" (1866 characters)
shar: Extracting "abc/b/getopt.c" (1313 characters)
shar: Extracting "abc/bed/e1save.c" (2113 characters)
shar: Extracting "abc/bio/i4grp.c" (2117 characters)
shar: Extracting "abc/boot/Makefile.bsd" (1989 characters)
shar: Extracting "abc/boot/README" (1407 characters)
shar: Extracting "abc/btr/DEP" (1392 characters)
shar: Extracting "abc/doc/ABCproject" (1681 characters)
shar: Extracting "abc/ehdrs/getc.h" (507 characters)
shar: Extracting "abc/ehdrs/supr.h" (2335 characters)
shar: Extracting "abc/ex/generate/follower.cts" (1197 characters)
shar: Extracting "abc/ex/try/follower.cts" (1407 characters)
shar: Extracting "abc/ihdrs/i0err.h" (1676 characters)
shar: Extracting "abc/ihdrs/i3sou.h" (1597 characters)
shar: Extracting "abc/keys/Makefile" (2193 characters)
shar: Extracting "abc/keys/keydef.h" (1324 characters)
shar: Extracting "abc/tc/README" (1294 characters)
shar: Extracting "abc/tc/tc3.c" (1303 characters)
shar: Extracting "abc/uhdrs/feat.h" (1433 characters)
shar: Extracting "abc/uhdrs/os.h.gen" (2433 characters)
shar: Extracting "abc/unix/DEP" (1764 characters)
shar: Extracting "abc/unix/u1dir.c" (2268 characters)
shar: Extracting "abc/unix/u1time.c" (1237 characters)
shar: End of archive 23 (of 25).
You still must unpack the following archives:
         1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 24 25
)--";

const std::vector<std::string> kAbcFiles = {"abc/README 2086",
                                            "abc/README2 1775",
                                            "abc/b/b1file.c 1866",
                                            "abc/b/getopt.c 1313",
                                            "abc/bed/e1save.c 2113",
                                            "abc/bio/i4grp.c 2117",
                                            "abc/boot/Makefile.bsd 1989",
                                            "abc/boot/README 1407",
                                            "abc/btr/DEP 1392",
                                            "abc/doc/ABCproject 1681",
                                            "abc/ehdrs/getc.h 507",
                                            "abc/ehdrs/supr.h 2335",
                                            "abc/ex/generate/follower.cts 1197",
                                            "abc/ex/try/follower.cts 1407",
                                            "abc/ihdrs/i0err.h 1676",
                                            "abc/ihdrs/i3sou.h 1597",
                                            "abc/keys/Makefile 2193",
                                            "abc/keys/keydef.h 1324",
                                            "abc/tc/README 1294",
                                            "abc/tc/tc3.c 1303",
                                            "abc/uhdrs/feat.h 1433",
                                            "abc/uhdrs/os.h.gen 2433",
                                            "abc/unix/DEP 1764",
                                            "abc/unix/u1dir.c 2268",
                                            "abc/unix/u1time.c 1237",
                                            "ark23isdone 0"};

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
    // begins with "#", so it is the script's first line.
    {"CutLineOnTheShebangLine",
     {"01-choose.shar"},
     {},
     false,
     {},
     "../01-choose.shar:\n",
     false,
     {"README 358", "choose.1 645", "choose.c 2302"}},
    // Headers and prose, a "tear here" line, then ":" lines.
    {"TearHereThenColonLines",
     {"02-match.shar"},
     {},
     false,
     {},
     "../02-match.shar:\n" + kMatchEcho,
     false,
     kMatchFiles},
    {"MailedArchiveOnStandardInput",
     {"02-match.shar"},
     {},
     true,
     {},
     "standard input:\n" + kMatchEcho,
     false,
     kMatchFiles},
    // A signature follows its "exit 0": nothing more to find, and no warning.
    {"SplitModeIgnoresTrailingSignature",
     {"02-match.shar"},
     {"-e"},
     false,
     {},
     "../02-match.shar:\n" + kMatchEcho,
     false,
     kMatchFiles},
    // Full news headers; no "#" or ":" line anywhere, the first command is echo.
    {"EchoAfterNewsHeaders",
     {"05-multivol-part1.shar"},
     {},
     false,
     {},
     "../05-multivol-part1.shar:\n" + kMultivolEcho,
     false,
     {"Makefile 8735", "READ_ME 2668", "maint.doc 3132", "multivol.8 5128", "multivol.h 2103", "options.h 2039",
      "trace.h 275"}},
    {"EchoAtTheFirstByte",
     {"23-paranoia-echo-first.shar"},
     {},
     false,
     {},
     "../23-paranoia-echo-first.shar:\nx - README\nx - paranoia.c\n",
     false,
     {"README 492", "paranoia.c 48213"}},
    // ":" comment lines come before its cut line, so the upper-case PATH=
    // line after the cut line is never looked at.
    {"ColonLinesBeforeTheCutLine",
     {"07-ctrl.shar"},
     {},
     false,
     {},
     "../07-ctrl.shar:\nExtracting ctrl.1\nExtracting Makefile\nExtracting install.sh\nExtracting ctrl.c\n"
     "Extracting myperror.c\n",
     false,
     {"Makefile 199", "ctrl.1 759", "ctrl.c 1818", "install.sh 442", "myperror.c 789"}},
    // Without -e one shell gets both archives and ends at the first "exit 0".
    {"TwoArchivesWholeModeUnpacksTheFirst",
     {"10-3bnet-part02-two-archives.shar"},
     {},
     false,
     {},
     "../10-3bnet-part02-two-archives.shar:\n" + kCensusEcho,
     false,
     {"Makefile 63", "census.c 3725", "census.h 363", "census.man 1036", "sysprint.man 1372"}},
    {"TwoArchivesSplitModeUnpacksBoth",
     {"10-3bnet-part02-two-archives.shar"},
     {"-e"},
     false,
     {},
     "../10-3bnet-part02-two-archives.shar:\n" + kCensusEcho + "../10-3bnet-part02-two-archives.shar:\n" + kSpoolEcho,
     false,
     kBothArchivesFiles},
    {"TwoArchivesSplitModeFromStandardInput",
     {"10-3bnet-part02-two-archives.shar"},
     {"--exit-0"},
     true,
     {},
     "standard input:\n" + kCensusEcho + "standard input:\n" + kSpoolEcho,
     false,
     kBothArchivesFiles},
    {"TwoArchivesSplitAtGivenString",
     {"10-3bnet-part02-two-archives.shar"},
     {"--split-at=exit"},
     false,
     {},
     "../10-3bnet-part02-two-archives.shar:\n" + kCensusEcho + "../10-3bnet-part02-two-archives.shar:\n" + kSpoolEcho,
     false,
     kBothArchivesFiles},
    // One member, local.shar, is itself a whole archive, stored unprefixed.
    {"NestedArchiveWholeMode",
     {"12-ease-pch-nested.shar"},
     {},
     false,
     {},
     "../12-ease-pch-nested.shar:\n" + kEaseEcho,
     false,
     {"README.new 1849", "doc.diffs 13697", "local.shar 3624", "src.diffs 29805"}},
    // With -e the member's own "exit 0" line is a split line: the outer
    // shell gets an unfinished here-document and recreates no local.shar;
    // the outer archive's last two lines are then an archive of their own.
    {"NestedArchiveSplitModeCutsInsideTheMember",
     {"12-ease-pch-nested.shar"},
     {"-e"},
     false,
     {},
     "../12-ease-pch-nested.shar:\n" + kEaseEcho + "../12-ease-pch-nested.shar:\n",
     true,
     {"README.new 1849", "doc.diffs 13697", "src.diffs 29805"}},
    // Lines of up to 990 bytes.
    {"LongLines",
     {"16-abc-part23-longlines.shar"},
     {},
     false,
     kAbcDirs,
     "../16-abc-part23-longlines.shar:\n" + kAbcEchoHead + kAbcReadmeLine + kAbcEchoTail,
     false,
     kAbcFiles},
    // A prose line "if you get the chance, ..." comes before the script and
    // begins with "if ", so the shell is handed the prose and gives up.
    {"ProseLineBeginningWithIf", {"03-runtime.shar"}, {}, false, {}, "../03-runtime.shar:\n", true, {}},
    {"SeveralFilesInOrder",
     {"01-choose.shar", "05-multivol-part1.shar"},
     {},
     false,
     {},
     "../01-choose.shar:\n../05-multivol-part1.shar:\n" + kMultivolEcho,
     false,
     {"Makefile 8735", "README 358", "READ_ME 2668", "choose.1 645", "choose.c 2302", "maint.doc 3132",
      "multivol.8 5128", "multivol.h 2103", "options.h 2039", "trace.h 275"}},
};

class PeelarcCorpusArchive : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(PeelarcCorpusArchive, UnpacksAsTheShellDoes) {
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

INSTANTIATE_TEST_SUITE_P(PeelarcCorpus, PeelarcCorpusArchive, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CorpusCase>& param) { return param.param.name; });

// The member archive that the nested archive recreates unpacks in its turn,
// and it is the very bytes stored in the outer archive.
TEST(PeelarcCorpusNested, RecreatedMemberArchiveUnpacks) {
  Unpacking u;
  const std::string outer = corpus("12-ease-pch-nested.shar");
  u.place("12-ease-pch-nested.shar", outer);
  ASSERT_EQ(u.run({"../12-ease-pch-nested.shar"}).status, 0);
  const std::string member = testsupport::read_file(u.out_dir + "/local.shar");
  ASSERT_EQ(member.size(), 3624u);
  EXPECT_NE(outer.find(member), std::string::npos);

  const std::string member_dir = u.tmp / "member";
  fs::create_directories(member_dir);
  // FILE is opened after -d has changed the directory, hence "../out".
  ProcessResult r = testsupport::run_process(testsupport::peelarc({"-d", "../member", "../out/local.shar"}, u.out_dir));
  EXPECT_EQ(r.out,
            "../out/local.shar:\n"
            "shar: extracting 'Makefile' (260 characters)\n"
            "shar: extracting 'ease.1' (788 characters)\n"
            "shar: extracting 'ease.ksh' (694 characters)\n"
            "shar: extracting 'ease.sh' (686 characters)\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_with_sizes(member_dir),
            (std::vector<std::string>{"Makefile 260", "ease.1 788", "ease.ksh 694", "ease.sh 686"}));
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
    u.place("16-abc-part23-longlines.shar", corpus("16-abc-part23-longlines.shar"));
    for (const std::string& dir : kAbcDirs) fs::create_directories(u.out_dir + "/" + dir);
    testsupport::write_file(u.out_dir + "/abc/README", "old\n");

    std::vector<std::string> args = c.options;
    args.push_back("../16-abc-part23-longlines.shar");
    ProcessResult r = u.run(args);

    const std::string readme_line =
        c.replaced ? kAbcReadmeLine : "shar: Will not clobber existing file \"abc/README\"\n";
    EXPECT_EQ(r.out, "../16-abc-part23-longlines.shar:\n" + kAbcEchoHead + readme_line + kAbcEchoTail);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> files = kAbcFiles;
    if (!c.replaced) files.front() = "abc/README 4";
    EXPECT_EQ(files_with_sizes(u.out_dir), files);
  }
}

// The same article with its ":" comment lines trimmed away, as a reader
// might save it: now the cut line is found first, and the upper-case line
// after it shows that this is not a shell archive.
TEST(PeelarcCorpusRefusal, UpperCaseLineAfterTheCutLine) {
  std::string article = corpus("07-ctrl.shar");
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
  u.place("02-match.shar", corpus("02-match.shar"));
  ASSERT_EQ(u.run({"../02-match.shar"}).status, 0);

  ProcessResult r = u.run({"Execute.c", "Extern.h", "match.h", "README"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "peelarc: Execute.c looks like raw C code, not a shell archive\n"
            "peelarc: Extern.h looks like raw C code, not a shell archive\n"
            "peelarc: match.h looks like raw C code, not a shell archive\n"
            "peelarc: Found no shell commands in README\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(files_with_sizes(u.out_dir), kMatchFiles);
}

}  // namespace

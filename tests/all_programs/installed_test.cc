// The programs as a clean install leaves them: found under the prefix, with
// their man pages, peelarc's message catalogues, the bash completions, the
// files the man pages' examples use, and the package's documents. The
// prefix is the staged install of the build tree, or
// ARCWARES_INSTALLED_PREFIX when it is set (/usr, to test an installed
// package: the CPack one, or the one debhelper builds from debian/).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/helpers/expected_banners.h"
#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"

namespace {

using testsupport::file_exists;
using testsupport::ProcessResult;
using testsupport::Invocation;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;

std::string installed_prefix() {
  const char* prefix = std::getenv("ARCWARES_INSTALLED_PREFIX");
  return prefix != nullptr && *prefix != '\0' ? prefix : ARCWARES_STAGE;
}

const std::string STAGE = installed_prefix();

// The project's own install carries upstream's changelog, changelog.gz; a
// package built by debhelper carries debian/changelog as
// changelog.Debian.gz in its place. One of them, never both.
std::string changelog() {
  const std::string doc = STAGE + "/share/doc/arcwares/";
  bool upstream = file_exists(doc + "changelog.gz"), debian = file_exists(doc + "changelog.Debian.gz");
  EXPECT_FALSE(upstream && debian) << "both changelog.gz and changelog.Debian.gz";
  return upstream ? doc + "changelog.gz" : debian ? doc + "changelog.Debian.gz" : "";
}

TEST(Installed, ProgramsManPagesCataloguesAndDocumentsLandUnderThePrefix) {
  for (const char* program : {"peelarc", "hashbill", "glyphwall", "crstrip", "crplus", "gzfind"}) {
    EXPECT_TRUE(file_exists(STAGE + "/bin/" + program)) << program;
    EXPECT_TRUE(file_exists(STAGE + "/share/man/man1/" + program + ".1.gz")) << program;
  }
  EXPECT_TRUE(file_exists(STAGE + "/share/locale/de/LC_MESSAGES/arcwares.mo"));
  EXPECT_TRUE(file_exists(STAGE + "/share/bash-completion/completions/peelarc"));
  EXPECT_TRUE(file_exists(STAGE + "/share/bash-completion/completions/glyphwall"));
  EXPECT_THAT(read_file(STAGE + "/share/doc/arcwares/copyright"),
              testing::StartsWith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"));
  EXPECT_NE(changelog(), "");
}

// Man pages and changelog are compressed with gzip -9n: no name and no time
// stamp in the header, so two builds give the same bytes.
TEST(Installed, CompressedFilesCarryNoNameAndNoTimeStamp) {
  std::vector<std::string> files = {changelog()};
  for (const char* program : {"peelarc", "hashbill", "glyphwall", "crstrip", "crplus", "gzfind"}) {
    files.push_back(STAGE + "/share/man/man1/" + program + ".1.gz");
  }
  for (const std::string& file : files) {
    std::string bytes = read_file(file);
    ASSERT_GE(bytes.size(), 10u) << file;
    EXPECT_EQ(bytes.substr(0, 3), std::string("\x1f\x8b\x08", 3)) << file;
    EXPECT_EQ(bytes[3] & 0x08, 0) << file << ": names the original file";
    EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << file << ": carries a time stamp";
    EXPECT_EQ(bytes[8], '\x02') << file << ": not compressed with -9";
  }
}

// The man pages' examples name files under /usr/share/doc/arcwares/examples:
// each one is installed (under the prefix in its place of /usr), as a file
// to read, not a program.
TEST(Installed, EveryExampleTheManPagesNameIsInstalled) {
  const std::string examples = "/share/doc/arcwares/examples/";
  const std::regex named("/usr" + examples + "([A-Za-z0-9._-]*[A-Za-z0-9_-])");
  std::set<std::string> files;
  for (const char* program : {"peelarc", "hashbill", "glyphwall", "crstrip", "crplus", "gzfind"}) {
    std::string page = STAGE + "/share/man/man1/" + program + ".1.gz";
    ProcessResult text = run_process(testsupport::invocation_of("/bin/gzip", {"-dc", page}));
    ASSERT_EQ(text.status, 0) << page << ": " << text.err;
    for (std::sregex_iterator it(text.out.begin(), text.out.end(), named), end; it != end; ++it) {
      files.insert((*it)[1]);
    }
  }
  EXPECT_THAT(files, testing::Not(testing::IsEmpty())) << "no man page names an installed example";
  for (const std::string& file : files) {
    struct stat st{};
    ASSERT_EQ(stat((STAGE + examples + file).c_str(), &st), 0) << file << " is not installed";
    EXPECT_TRUE(S_ISREG(st.st_mode)) << file;
    EXPECT_EQ(st.st_mode & 07777, 0644u) << file;
  }
}

// The completion of the program words[0] asks bash for candidates the way a
// Tab press does and prints them one a line.
ProcessResult complete(const std::string& dir, const std::vector<std::string>& words) {
  Invocation proc;
  proc.path = "/bin/bash";
  proc.argv = {"bash", "--norc", "--noprofile", "-c",
               "source \"$0\" || exit 1; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _$1; "
               "printf '%s\\n' \"${COMPREPLY[@]}\"",
               STAGE + "/share/bash-completion/completions/" + words.at(0)};
  proc.argv.insert(proc.argv.end(), words.begin(), words.end());
  proc.cwd = dir;
  return run_process(proc);
}

// The words typed so far, the last one being completed, and the
// candidates offered for it, one a line.
struct CompletionCase {
  std::vector<std::string> words;
  std::string candidates;
};

void expect_candidates(const std::string& dir, const std::vector<CompletionCase>& cases) {
  for (const CompletionCase& c : cases) {
    ProcessResult r = complete(dir, c.words);
    EXPECT_EQ(r.out, c.candidates) << testing::PrintToString(c.words);
    EXPECT_EQ(r.err, "") << testing::PrintToString(c.words);
    EXPECT_EQ(r.status, 0) << testing::PrintToString(c.words);
  }
}

TEST(InstalledCompletion, OffersPeelarcsOptionsDirectoriesAndFiles) {
  TempDir dir;
  write_file(dir / "two words.shar", "");
  write_file(dir / "part1.shar", "");
  ASSERT_TRUE(std::filesystem::create_directory(dir / "out dir"));
  expect_candidates(dir.path(), {
      {{"peelarc", "--"},
       "--confine\n--directory=\n--exit-0\n--force\n--help\n--list\n--no-shell\n--overwrite\n--split-at=\n"
       "--version\n"},
      {{"peelarc", "--con"}, "--confine\n"},
      {{"peelarc", "--l"}, "--list\n"},
      {{"peelarc", "--n"}, "--no-shell\n"},
      {{"peelarc", "-"}, "-c\n-d\n-e\n-E\n-f\n--confine\n--directory=\n--exit-0\n--force\n--help\n--list\n"
                         "--no-shell\n--overwrite\n--split-at=\n--version\n"},
      // After -d only directories, names with blanks kept whole.
      {{"peelarc", "-d", ""}, "out dir\n"},
      {{"peelarc", "--directory", "=", "o"}, "out dir\n"},
      {{"peelarc", "--directory", "="}, "out dir\n"},
      {{"peelarc", "--directory=o"}, "--directory=out dir\n"},
      // A split string is free text.
      {{"peelarc", "-E", ""}, "\n"},
      {{"peelarc", "--list", "t"}, "two words.shar\n"},
      {{"peelarc", "-e", "p"}, "part1.shar\n"},
  });
}

// glyphwall opens no file: its completion offers flag letters, and nothing
// where a number, a mark string (which may begin with -) or a text goes.
TEST(InstalledCompletion, OffersGlyphwallsFlagLettersAndNoFiles) {
  TempDir dir;
  write_file(dir / "HI.txt", "");
  // The argument so far, then the same with each flag letter added.
  auto extended = [](const std::string& flags) {
    std::string candidates = flags + "\n";
    for (char letter = 'a'; letter <= 'x'; ++letter) candidates += flags + letter + "\n";
    return candidates;
  };
  expect_candidates(dir.path(), {
      {{"glyphwall", ""}, extended("-")},
      {{"glyphwall", "-"}, extended("-")},
      {{"glyphwall", "-j"}, extended("-j")},
      {{"glyphwall", "-jq"}, "-jq\n"},
      // A number follows w, i and b.
      {{"glyphwall", "-w"}, "\n"},
      {{"glyphwall", "-tfow72"}, "\n"},
      {{"glyphwall", "-jb-"}, "\n"},
      // Each m takes the next argument as its mark string.
      {{"glyphwall", "-m", "-"}, "\n"},
      {{"glyphwall", "-mm", "ab", "-"}, "\n"},
      {{"glyphwall", "-w-5M", "-"}, "\n"},
      {{"glyphwall", "-jm", "*", "-"}, extended("-")},
      {{"glyphwall", "-qm", "-"}, extended("-")},
      {{"glyphwall", "-j", "HI", "-"}, extended("-")},
      {{"glyphwall", "H"}, "\n"},
  });
}

// bash-completion sources a completion file when its program's name is
// first completed: the file must register its function for that name.
TEST(InstalledCompletion, EachFileRegistersItsProgram) {
  for (const std::string program : {"peelarc", "glyphwall"}) {
    Invocation proc;
    proc.path = "/bin/bash";
    proc.argv = {"bash", "--norc", "--noprofile", "-c", "source \"$0\" || exit 1; complete -p \"$1\"",
                 STAGE + "/share/bash-completion/completions/" + program, program};
    ProcessResult r = run_process(proc);
    EXPECT_THAT(r.out, testing::MatchesRegex("complete( -o [a-z]+)* -F _" + program + " " + program + "\n"));
    EXPECT_EQ(r.err, "") << program;
    EXPECT_EQ(r.status, 0) << program;
  }
}

// Each installed program does its job from the prefix: one small case each,
// compared exactly.
TEST(InstalledPrograms, EachDoesItsJob) {
  TempDir dir;
  write_file(dir / "a.shar", "Subject: one file\n\n#!/bin/sh\necho x - made\necho hello > made\nexit 0\n");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string input, out;
    int status;
  } cases[] = {
      {"peelarc", {"a.shar"}, "", "a.shar:\nx - made\n", 0},
      {"peelarc", {"--list", "a.shar"}, "", "a.shar:\n  3-6 #!/bin/sh\n", 0},
      {"hashbill", {"A"}, "", testsupport::HASHBILL_A, 0},
      {"glyphwall", {"I"}, "", testsupport::GLYPHWALL_I, 0},
      {"crplus", {}, "one\ntwo\n", "one\r\ntwo\r\n", 0},
      {"crstrip", {}, "one\r\ntwo\r\n", "one\ntwo\n", 0},
      {"gzfind", {}, std::string("RPM header\x1f\x8b\x08\0\0\0\0\0\0\3", 20), "10\n", 0},
  };
  for (const Case& c : cases) {
    Invocation proc = testsupport::invocation_of(STAGE + "/bin/" + c.program, c.args, dir.path());
    proc.input = c.input;
    ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, c.out) << c.program;
    EXPECT_EQ(r.err, "") << c.program;
    EXPECT_EQ(r.status, c.status) << c.program;
  }
  EXPECT_EQ(read_file(dir / "made"), "hello\n");
}

Invocation german_peelarc(const std::vector<std::string>& args, const std::string& cwd) {
  Invocation proc = testsupport::invocation_of(STAGE + "/bin/peelarc", args, cwd);
  proc.env["LANGUAGE"] = "de";
  proc.env["LC_ALL"] = "C.UTF-8";
  return proc;
}

TEST(InstalledPeelarc, SpeaksGermanWithLanguageDe) {
  TempDir dir;
  ProcessResult help = run_process(german_peelarc({"--help"}, dir.path()));
  EXPECT_EQ(help.out,
            "Aufruf: peelarc [OPTION]... [DATEI]...\n"
            "Argumente, die für lange Optionen nötig sind, sind auch für kurze nötig.\n"
            "\n"
            "  -d, --directory=VERZEICHNIS vor dem Auspacken in VERZEICHNIS wechseln\n"
            "  -c, --overwrite             dem Shar-Skript -c übergeben, damit es Dateien überschreibt\n"
            "  -e, --exit-0                wie »--split-at=\"exit 0\"«\n"
            "  -E, --split-at=ZEICHENKETTE aneinandergehängte Shars nach ZEICHENKETTE trennen\n"
            "  -f, --force                 wie »-c«\n"
            "      --list                  anzeigen, wo jedes Skript beginnt und endet; nichts ausführen\n"
            "      --no-shell              die üblichen Formen auspacken, ohne etwas auszuführen\n"
            "      --confine               jede Shell eingeschränkt ausführen (siehe Handbuch)\n"
            "      --help                  diese Hilfe anzeigen und beenden\n"
            "      --version               Versionsinformation anzeigen und beenden\n"
            "\n"
            "Ohne DATEI wird die Standardeingabe gelesen.\n");
  EXPECT_EQ(help.status, 0);

  // The version line is the same in every language.
  EXPECT_EQ(run_process(german_peelarc({"--version"}, dir.path())).out, "peelarc - Nimbo arcwares 4.2.1\n");

  ProcessResult chdir = run_process(german_peelarc({"-d", "fehlt"}, dir.path()));
  EXPECT_EQ(chdir.err, "peelarc: Wechsel in das Verzeichnis »fehlt« nicht möglich\n");
  EXPECT_EQ(chdir.status, 2);

  ProcessResult option = run_process(german_peelarc({"-x"}, dir.path()));
  EXPECT_THAT(option.err, testing::EndsWith("\n»peelarc --help« gibt weitere Informationen.\n"));
  EXPECT_EQ(option.status, 1);
}

TEST(InstalledPeelarc, GermanWarningsAndDisplayName) {
  TempDir dir;
  write_file(dir / "c.shar", "#include <stdio.h>\n");
  write_file(dir / "cut.shar", "-- cut here --\nSubject: x\n");
  write_file(dir / "end.shar", "-- cut here --\n");
  ProcessResult r = run_process(german_peelarc({"c.shar", "cut.shar", "end.shar"}, dir.path()));
  EXPECT_EQ(r.err,
            "peelarc: c.shar sieht nach reinem C-Code aus, nicht nach einem Shell-Archiv\n"
            "peelarc: cut.shar ist vermutlich kein Shell-Archiv\n"
            "peelarc: Auf die »cut«-Zeile folgte: Subject: x\n\n"
            "peelarc: Keine Shell-Befehle nach der »cut«-Zeile in end.shar gefunden\n");
  EXPECT_EQ(r.status, 0);

  Invocation from_stdin = german_peelarc({}, dir.path());
  from_stdin.input = "#!/bin/sh\necho hallo\n";
  EXPECT_EQ(run_process(from_stdin).out, "Standardeingabe:\nhallo\n");
  ProcessResult empty = run_process(german_peelarc({}, dir.path()));
  EXPECT_EQ(empty.err, "peelarc: Keine Shell-Befehle in Standardeingabe gefunden\n");
}

TEST(InstalledPeelarc, GermanRefusalsWithoutAShell) {
  TempDir dir;
  write_file(dir / "make.shar", "#!/bin/sh\necho x > a\nmake all\n");
  write_file(dir / "plain.shar", "#!/bin/sh\necho x > b\n");
  ProcessResult r = run_process(german_peelarc({"--no-shell", "make.shar", "plain.shar"}, dir.path()));
  EXPECT_EQ(r.out, "make.shar:\nplain.shar:\n");
  EXPECT_EQ(r.err, "peelarc: make.shar: braucht in Zeile 3 eine Shell: »make all«\n");
  EXPECT_EQ(r.status, 1);
  ProcessResult listed = run_process(german_peelarc({"--list", "--no-shell", "plain.shar"}, dir.path()));
  EXPECT_EQ(listed.out, "plain.shar:\n  1-2 #!/bin/sh\n    lässt sich ohne Shell auspacken\n");
}

}  // namespace

// The programs as a clean install leaves them: found under the prefix, with
// their man pages, peelarc's message catalogues, the files the man pages'
// examples use, and the package's documents (the completions:
// installed_completion_test.cc). The prefix is the staged install of the
// build tree, or ARCWARES_INSTALLED_PREFIX when it is set (/usr, to test an
// installed package: the CPack one, or the one debhelper builds from
// debian/).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <locale.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/all_programs/installed_prefix.h"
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

const std::string STAGE = testsupport::installed_prefix();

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
            "  -d, --directory=VERZEICHNIS   vor dem Auspacken in VERZEICHNIS wechseln\n"
            "  -c, --overwrite               dem Shar-Skript -c übergeben, damit es\n"
            "                                Dateien überschreibt\n"
            "  -e, --exit-0                  wie »--split-at=\"exit 0\"«\n"
            "  -E, --split-at=ZEICHENKETTE   verkettete Shars nach ZEICHENKETTE trennen\n"
            "  -f, --force                   wie »-c«\n"
            "      --list                    anzeigen, wo jedes Skript beginnt und endet;\n"
            "                                nichts ausführen\n"
            "      --confine                 jede Shell eingeschränkt ausführen (siehe\n"
            "                                Handbuch)\n"
            "      --max-processes=N         einem eingeschränkten Archiv N Prozesse\n"
            "                                zugleich erlauben\n"
            "      --tmp-size=GRÖSSE         Größe des /tmp eines eingeschränkten\n"
            "                                Archivs (K, M oder G)\n"
            "      --help                    diese Hilfe anzeigen und beenden\n"
            "      --version                 Versionsinformation anzeigen und beenden\n"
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

// The columns a text takes on a terminal: one a character, UTF-8's
// continuation bytes none.
std::size_t width(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

// The option lines of a help text, laid out as the English one is: each
// description, and each line that goes on with one, begins in one column,
// two blanks or more after the widest option; no line is wider than widest.
void expect_columns(const std::string& help, std::size_t widest) {
  std::istringstream lines(help);
  std::size_t column = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(width(line), widest) << line;
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == 0 || indent == std::string::npos) continue;
    std::size_t starts = indent;
    if (line[indent] == '-') {
      const std::size_t blanks = line.find("  ", indent);
      ASSERT_NE(blanks, std::string::npos) << "no two blanks after the option: " << line;
      starts = line.find_first_not_of(' ', blanks);
    }
    const std::size_t at = width(line.substr(0, starts));
    if (column == 0) column = at;
    EXPECT_EQ(at, column) << line;
  }
  EXPECT_NE(column, 0u) << "no option lines in:\n" << help;
}

TEST(InstalledPeelarc, HelpInEveryLanguageIsLaidOutInColumns) {
  TempDir dir;
  ProcessResult english = run_process(testsupport::invocation_of(STAGE + "/bin/peelarc", {"--help"}, dir.path()));
  ASSERT_EQ(english.status, 0);
  std::size_t widest = 0;
  std::istringstream lines(english.out);
  for (std::string line; std::getline(lines, line);) widest = std::max(widest, width(line));
  expect_columns(english.out, widest);
  for (const std::string language : {"de"}) {
    Invocation proc = german_peelarc({"--help"}, dir.path());
    proc.env["LANGUAGE"] = language;
    ProcessResult help = run_process(proc);
    ASSERT_EQ(help.status, 0) << language;
    ASSERT_NE(help.out, english.out) << language << " is not translated";
    SCOPED_TRACE(language);
    expect_columns(help.out, widest);
  }
}

// The words are peelarc's own and translated; the system's text after them
// is the C library's, in the same language.
TEST(InstalledPeelarc, GermanWriteError) {
  TempDir dir;
  Invocation proc = german_peelarc({"--help"}, dir.path());
  proc.stdout_path = "/dev/full";
  ProcessResult r = run_process(proc);
  ::setenv("LANGUAGE", "de", 1);
  locale_t german = ::newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  ASSERT_NE(german, static_cast<locale_t>(nullptr));
  const std::string system_text = ::strerror_l(ENOSPC, german);
  ::freelocale(german);
  ::unsetenv("LANGUAGE");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "peelarc: Schreibfehler: " + system_text + "\n");
  EXPECT_EQ(r.status, 1);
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

}  // namespace

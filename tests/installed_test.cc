// The programs as a clean install leaves them: found under the prefix, with
// their man pages and peelarc's message catalogues.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/process_runner.h"
#include "tests/temp_dir.h"

namespace {

using testsupport::file_exists;
using testsupport::ProcessResult;
using testsupport::ProcessSpec;
using testsupport::TempDir;
using testsupport::write_file;

const std::string STAGE = ARCWARES_STAGE;

TEST(Installed, ProgramsManPagesAndCataloguesLandUnderThePrefix) {
  for (const char* program : {"peelarc", "hashbill", "glyphwall", "crstrip", "crplus", "gzfind"}) {
    EXPECT_TRUE(file_exists(STAGE + "/bin/" + program)) << program;
    EXPECT_TRUE(file_exists(STAGE + "/share/man/man1/" + program + ".1")) << program;
  }
  EXPECT_TRUE(file_exists(STAGE + "/share/locale/de/LC_MESSAGES/arcwares.mo"));
}

ProcessSpec german_peelarc(const std::vector<std::string>& args, const std::string& cwd) {
  ProcessSpec proc;
  proc.path = STAGE + "/bin/peelarc";
  proc.argv = {"peelarc"};
  proc.argv.insert(proc.argv.end(), args.begin(), args.end());
  proc.cwd = cwd;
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

  ProcessSpec from_stdin = german_peelarc({}, dir.path());
  from_stdin.input = "#!/bin/sh\necho hallo\n";
  EXPECT_EQ(run_process(from_stdin).out, "Standardeingabe:\nhallo\n");
  ProcessResult empty = run_process(german_peelarc({}, dir.path()));
  EXPECT_EQ(empty.err, "peelarc: Keine Shell-Befehle in Standardeingabe gefunden\n");
}

}  // namespace

// The completions of all six programs as each shell uses them once they are
// installed. bash (through bash-completion, as Debian's ~/.bashrc loads it)
// and zsh run at a terminal of their own, where the keys are typed and Tab
// pressed as a user does; fish is asked with complete -C, what its Tab asks.
// A /usr install must be found by each shell as it is; any other prefix as
// a /usr/local one is, once the prefix stands where /usr/local does in each
// shell's search path. Where a shell is missing, its tests skip.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/all_programs/installed_prefix.h"
#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"

namespace {

using testsupport::file_exists;
using testsupport::Invocation;
using testsupport::ProcessResult;
using testsupport::TempDir;
using testsupport::write_file;

const std::string PREFIX = testsupport::installed_prefix();
const bool AT_USR = PREFIX == "/usr";

const char* const PROGRAMS[] = {"peelarc", "hashbill", "glyphwall", "crstrip", "crplus", "gzfind"};

const std::string BASH_COMPLETIONS = PREFIX + "/share/bash-completion/completions/";
const std::string FISH_COMPLETIONS = PREFIX + "/share/fish/vendor_completions.d/";
// Debian's zsh reads /usr/share/zsh/vendor-completions, and of /usr/local
// site-functions.
const std::string ZSH_COMPLETIONS = PREFIX + (AT_USR ? "/share/zsh/vendor-completions/" : "/share/zsh/site-functions/");
// What bash-completion loads the completions with; without it bash loads none.
const std::string BASH_COMPLETION = "/usr/share/bash-completion/bash_completion";

// The program's path, found on PATH as a shell finds it, or empty.
std::string on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return dir + "/" + program;
  return "";
}

// Where a shell the test starts keeps its files (fish its configuration,
// each its history), and where it finds the installed programs and
// completions: a /usr install where it looks anyway; the staged one where
// it looks for /usr/local's.
void set_up_environment(Invocation& shell, const TempDir& home) {
  shell.env["HOME"] = home.path();
  shell.env["XDG_CONFIG_HOME"] = std::nullopt;
  shell.env["XDG_DATA_HOME"] = std::nullopt;
  shell.env["TERM"] = "dumb";
  shell.env["XDG_DATA_DIRS"] = AT_USR ? std::nullopt : std::optional<std::string>(PREFIX + "/share:/usr/local/share:/usr/share");
  const char* path = std::getenv("PATH");
  shell.env["PATH"] = PREFIX + "/bin:" + (path != nullptr ? path : "/usr/bin:/bin");
}

// The files every test offers candidates among: two shell archives, one
// with a blank in its name, a directory with one, and a text file.
void make_files(const TempDir& dir) {
  write_file(dir / "two words.shar", "");
  write_file(dir / "part1.shar", "");
  write_file(dir / "HI.txt", "");
  ASSERT_TRUE(std::filesystem::create_directory(dir / "out dir"));
}

TEST(InstalledCompletion, EveryProgramsFilesAreWhereTheirShellsLook) {
  for (const std::string program : PROGRAMS) {
    EXPECT_TRUE(file_exists(BASH_COMPLETIONS + program)) << program;
    EXPECT_TRUE(file_exists(FISH_COMPLETIONS + program + ".fish")) << program;
  }
  // zsh reads the first line of every file on its path for the programs it
  // completes.
  for (const std::string file : {"_peelarc", "_glyphwall", "_arcwares_nothing_to_offer"})
    EXPECT_TRUE(file_exists(ZSH_COMPLETIONS + file)) << file;
  EXPECT_THAT(testsupport::read_file(ZSH_COMPLETIONS + "_arcwares_nothing_to_offer"),
              testing::StartsWith("#compdef hashbill crstrip crplus gzfind\n"));
}

// The function-level cases: the completion of the program words[0] asks
// bash for candidates the way a Tab press does and prints them one a line.
ProcessResult complete(const std::string& dir, const std::vector<std::string>& words) {
  Invocation proc;
  proc.path = "/bin/bash";
  proc.argv = {"bash", "--norc", "--noprofile", "-c",
               "source \"$0\" || exit 1; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _$1; "
               "printf '%s\\n' \"${COMPREPLY[@]}\"",
               BASH_COMPLETIONS + words.at(0)};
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
  make_files(dir);
  expect_candidates(dir.path(), {
      {{"peelarc", "--"},
       "--confine\n--directory=\n--exit-0\n--force\n--help\n--list\n--max-processes=\n--overwrite\n--split-at=\n"
       "--tmp-size=\n--version\n"},
      {{"peelarc", "--con"}, "--confine\n"},
      {{"peelarc", "--l"}, "--list\n"},
      {{"peelarc", "-"}, "-c\n-d\n-e\n-E\n-f\n--confine\n--directory=\n--exit-0\n--force\n--help\n--list\n"
                         "--max-processes=\n--overwrite\n--split-at=\n--tmp-size=\n--version\n"},
      // A number of processes and a size are free text too.
      {{"peelarc", "--max-processes", "=", ""}, "\n"},
      {{"peelarc", "--tmp-size=1"}, "\n"},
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
  make_files(dir);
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
// first completed: the file must register a function for that name.
TEST(InstalledCompletion, EachBashFileRegistersItsProgram) {
  for (const std::string program : PROGRAMS) {
    Invocation proc;
    proc.path = "/bin/bash";
    proc.argv = {"bash", "--norc", "--noprofile", "-c", "source \"$0\" || exit 1; complete -p \"$1\"",
                 BASH_COMPLETIONS + program, program};
    ProcessResult r = run_process(proc);
    EXPECT_THAT(r.out, testing::MatchesRegex("complete -F _[a-z_]+ " + program + "\n"));
    EXPECT_EQ(r.err, "") << program;
    EXPECT_EQ(r.status, 0) << program;
  }
}

// Keys typed at a shell's prompt, and the line it holds after them.
struct Typed {
  std::string keys;
  std::string line;
};

constexpr const char* TAB = "\t";
// Bound by each shell's start-up below: insert every candidate at once; write
// the line being edited to the file named by ARCWARES_LINES.
constexpr const char* ALL = "\x18" "a";
constexpr const char* SHOW_LINE = "\x18\x10";
// Ctrl-A Ctrl-K, then Enter: the line emptied, the next prompt.
constexpr const char* CLEAR_AND_ENTER = "\x01\x0b\r";

// Starts shell (whose start-up makes "<N> " its Nth prompt and binds the
// keys above) at a terminal in dir, types each case's keys at its own
// prompt, and expects the line the shell then holds.
void expect_lines(Invocation shell, const TempDir& dir, const TempDir& home, const std::vector<Typed>& cases) {
  const std::string lines = home / "lines";
  shell.env["ARCWARES_LINES"] = lines;
  shell.cwd = dir.path();
  std::vector<testsupport::TypedStep> steps;
  for (const Typed& c : cases)
    steps.push_back({"<" + std::to_string(steps.size() + 1) + "> ", c.keys + SHOW_LINE + CLEAR_AND_ENTER});
  steps.push_back({"<" + std::to_string(steps.size() + 1) + "> ", "exit\r"});
  const testsupport::TerminalRun run = testsupport::run_at_terminal(shell, steps);
  ASSERT_EQ(run.missed_cue, "") << "the terminal showed:\n" << run.shown;
  EXPECT_EQ(run.status, 0);
  std::istringstream shown(file_exists(lines) ? testsupport::read_file(lines) : "");
  for (const Typed& c : cases) {
    std::string line;
    std::getline(shown, line);
    EXPECT_EQ(line, c.line) << "typed: " << testing::PrintToString(c.keys);
  }
}

// The cases alike in bash and zsh: hashbill, crstrip, crplus and gzfind
// offer nothing, not even the file beside them, at a Tab or all at once.
std::vector<Typed> nothing_offered() {
  std::vector<Typed> cases;
  for (const std::string program : {"hashbill", "crstrip", "crplus", "gzfind"}) {
    cases.push_back({program + " H" + TAB, program + " H"});
    cases.push_back({program + " " + ALL, program + " "});
  }
  return cases;
}

// The flag argument so far with each flag letter added, blank-separated,
// as a shell inserts every candidate.
std::string with_each_letter(const std::string& flags) {
  std::string words;
  for (char letter = 'a'; letter <= 'x'; ++letter) words += flags + letter + (letter < 'x' ? " " : "");
  return words;
}

TEST(InstalledCompletion, BashAtATerminal) {
  if (on_path("bash").empty()) GTEST_SKIP() << "bash is not installed";
  if (!file_exists(BASH_COMPLETION))
    GTEST_SKIP() << "bash-completion is not installed (" << BASH_COMPLETION << "): bash loads no completion files";
  TempDir dir, home;
  make_files(dir);
  write_file(home / "bashrc",
             "PROMPT_COMMAND='step=$((step + 1))'\n"
             "PS1='<$step> '\n"
             ". " + BASH_COMPLETION + "\n"
             "bind '\"\\C-xa\": insert-completions'\n"
             "bind -x '\"\\C-x\\C-p\": printf \"%s\\n\" \"$READLINE_LINE\" >> \"$ARCWARES_LINES\"'\n");
  Invocation bash = testsupport::invocation_of(on_path("bash"), {"--noprofile", "--rcfile", home / "bashrc", "-i"});
  set_up_environment(bash, home);
  std::vector<Typed> cases = {
      // An option that takes its argument after "=" is completed to the
      // "=", unquoted, and the directory after it.
      {std::string("peelarc --dir") + TAB, "peelarc --directory="},
      {std::string("peelarc --dir") + TAB + "o" + TAB, "peelarc --directory=out\\ dir/"},
      {std::string("peelarc --con") + TAB, "peelarc --confine "},
      {std::string("peelarc --") + ALL,
       "peelarc --confine --directory= --exit-0 --force --help --list --max-processes= --overwrite --split-at= "
       "--tmp-size= --version "},
      {std::string("peelarc -d ") + ALL, "peelarc -d out\\ dir "},
      {std::string("peelarc --split-at=") + TAB, "peelarc --split-at="},
      {std::string("peelarc t") + TAB, "peelarc two\\ words.shar "},
      {std::string("peelarc -c p") + TAB, "peelarc -c part1.shar "},
      {std::string("glyphwall -jq") + TAB, "glyphwall -jq "},
      {std::string("glyphwall -m x -j") + ALL, "glyphwall -m x -j " + with_each_letter("-j") + " "},
      {std::string("glyphwall -w") + TAB, "glyphwall -w"},
      {std::string("glyphwall -m -") + TAB, "glyphwall -m -"},
      {std::string("glyphwall H") + TAB, "glyphwall H"},
  };
  for (const Typed& c : nothing_offered()) cases.push_back(c);
  expect_lines(bash, dir, home, cases);
}

TEST(InstalledCompletion, ZshAtATerminal) {
  if (on_path("zsh").empty()) GTEST_SKIP() << "zsh is not installed";
  TempDir dir, home;
  make_files(dir);
  // The system's start-up files are left out (-d): compinit is the user's
  // own choice, made here.
  write_file(home / ".zshrc",
             "setopt prompt_subst\n"
             "precmd() { step=$((step + 1)) }\n"
             "PS1='<$step> '\n" +
                 (AT_USR ? "" : "fpath=(" + ZSH_COMPLETIONS + " $fpath)\n") +
                 "autoload -Uz compinit && compinit -u -D\n"
                 "zle -C all-matches complete-word _generic\n"
                 "zstyle ':completion:all-matches::::' completer _all_matches _complete\n"
                 "zstyle ':completion:all-matches:*' insert true\n"
                 "bindkey '^Xa' all-matches\n"
                 "show-line() { print -r -- \"$BUFFER\" >> \"$ARCWARES_LINES\" }\n"
                 "zle -N show-line\n"
                 "bindkey '^X^P' show-line\n");
  Invocation zsh = testsupport::invocation_of(on_path("zsh"), {"-d", "-i"});
  set_up_environment(zsh, home);
  zsh.env["ZDOTDIR"] = home.path();
  std::vector<Typed> cases = {
      {std::string("peelarc --dir") + TAB, "peelarc --directory="},
      {std::string("peelarc --dir") + TAB + "o" + TAB, "peelarc --directory=out\\ dir/"},
      {std::string("peelarc --con") + TAB, "peelarc --confine "},
      {std::string("peelarc --") + ALL,
       "peelarc --confine --directory --exit-0 --force --help --list --max-processes --overwrite --split-at "
       "--tmp-size --version "},
      {std::string("peelarc -d ") + ALL, "peelarc -d out\\ dir/"},
      {std::string("peelarc --split-at=") + TAB, "peelarc --split-at="},
      {std::string("peelarc t") + TAB, "peelarc two\\ words.shar "},
      {std::string("peelarc -c p") + TAB, "peelarc -c part1.shar "},
      {std::string("glyphwall -jq") + TAB, "glyphwall -jq "},
      {std::string("glyphwall -m x -j") + ALL, "glyphwall -m x " + with_each_letter("-j")},
      {std::string("glyphwall -w") + TAB, "glyphwall -w"},
      {std::string("glyphwall -m -") + TAB, "glyphwall -m -"},
      {std::string("glyphwall H") + TAB, "glyphwall H"},
  };
  for (const Typed& c : nothing_offered()) cases.push_back(c);
  expect_lines(zsh, dir, home, cases);
}

// fish's candidates for a command line, one a line, each with its
// description after a tab.
struct FishCase {
  std::string line;
  std::string candidates;
};

// glyphwall's flag letters and what fish says each does.
const char* const FLAG_MEANINGS[] = {
    "Marks from the text as they are", "Blank lines before the banner (a number follows)", "Centred on the page",
    "Default marking", "Echo the text on one line", "Fat: glyph columns twice", "These settings become the defaults",
    "Horizontally normal", "Indent (a number follows)", "Jammed cells, 8 by 8", "Mark with the text's own characters",
    "Left justified", "The next argument is the mark string", "Negative image", "Open cells, 9 by 9",
    "Positive image", "Ignore the rest of this argument", "Right justified", "Each character drawn with itself",
    "Tall: glyph rows twice", "Upper-case marks from the text", "Vertically normal", "Page width (a number follows)",
    "Big letters"};

// The flag argument so far (or the lone - that reads a line), then the same
// with each flag letter added.
std::string fish_flags(const std::string& flags) {
  std::string candidates = flags == "-" ? "-\tThe next line of standard input\n" : flags + "\n";
  for (char letter = 'a'; letter <= 'x'; ++letter)
    candidates += flags + letter + "\t" + FLAG_MEANINGS[letter - 'a'] + "\n";
  return candidates;
}

TEST(InstalledCompletion, FishOffers) {
  if (on_path("fish").empty()) GTEST_SKIP() << "fish is not installed";
  TempDir dir, home;
  make_files(dir);
  const std::string DIRECTORY = "\tDirectory\n";
  const std::vector<FishCase> cases = {
      {"peelarc --dir", "--directory\tChange to DIRECTORY before unpacking\n"},
      {"peelarc --directory=", "--directory=out dir/" + DIRECTORY},
      {"peelarc --directory o", "out dir/" + DIRECTORY},
      {"peelarc -d ", "out dir/" + DIRECTORY},
      {"peelarc --con", "--confine\tRun every shell confined (see the manual)\n"},
      // A split string, a number of processes and a size are free text.
      {"peelarc -E ", ""},
      {"peelarc --max-processes ", ""},
      {"peelarc --tmp-size=", ""},
      {"peelarc t", "two words.shar\n"},
      {"peelarc -c ", "HI.txt\nout dir/\npart1.shar\ntwo words.shar\n"},
      {"glyphwall ", fish_flags("-")},
      {"glyphwall -tf", fish_flags("-tf")},
      {"glyphwall -jq", "-jq\n"},
      // A number follows w, i and b.
      {"glyphwall -w7", ""},
      {"glyphwall -jb-", ""},
      // Each m takes the next argument as its mark string.
      {"glyphwall -m -", ""},
      {"glyphwall -w-5M x -j", fish_flags("-j")},
      {"glyphwall -qm -j", fish_flags("-j")},
      {"glyphwall H", ""},
      {"hashbill ", ""},
      {"crstrip ", ""},
      {"crplus H", ""},
      {"gzfind -", ""},
  };
  for (const FishCase& c : cases) {
    Invocation fish = testsupport::invocation_of(on_path("fish"), {"-c", "complete -C $argv[1]", c.line}, dir.path());
    set_up_environment(fish, home);
    ProcessResult r = run_process(fish);
    EXPECT_EQ(r.out, c.candidates) << c.line;
    EXPECT_EQ(r.err, "") << c.line;
    EXPECT_EQ(r.status, 0) << c.line;
  }
}

}  // namespace

// glyphwall as users run it: real argument vectors, pipes and files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "tests/helpers/expected_banners.h"
#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"
#include "tests/helpers/tmpfs_mount.h"

namespace {

using testsupport::Invocation;
using testsupport::run;
using testsupport::run_process;

const std::string GLYPHWALL = GLYPHWALL_PATH;

const std::string& LETTER_I = testsupport::GLYPHWALL_I;

std::string banner(const std::vector<std::string>& args, const std::string& input = "") {
  const auto r = run(GLYPHWALL, args, input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  return r.out;
}

TEST(Glyphwall, LetterIWithTheDefaults) {
  const auto r = run(GLYPHWALL, {"I"});
  EXPECT_EQ(r.out, LETTER_I);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

TEST(Glyphwall, LetterIJammed) { EXPECT_EQ(banner({"-j", "I"}), testsupport::GLYPHWALL_I_JAMMED); }

TEST(Glyphwall, WordCentredWithIndent) { EXPECT_EQ(banner({"-ci3w40", "AB"}), testsupport::GLYPHWALL_AB_CENTRED); }

TEST(Glyphwall, RightJustifiedThreeCharacters) {
  const std::string out = banner({"-r", "III"});
  EXPECT_EQ(out.substr(0, out.find('\n', 1) + 1), "\n" + std::string(56, ' ') + "III      III      III\n");
}

TEST(Glyphwall, NegativeJammedMarkString) {
  EXPECT_EQ(banner({"-m", "XYZ", "-jn", "I"}), testsupport::GLYPHWALL_I_NEGATIVE_XYZ);
}

TEST(Glyphwall, UsageTextWithoutArguments) {
  const auto r = run(GLYPHWALL, {});
  EXPECT_EQ(r.out, testsupport::GLYPHWALL_USAGE);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

TEST(Glyphwall, FlagMessagesGoToStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-w0"}, "W flag needs numeric 1:225, e.g: -w80\n"},
      {{"-w226"}, "W flag needs numeric 1:225, e.g: -w80\n"},
      {{"-w4294967376"}, "W flag needs numeric 1:225, e.g: -w80\n"},
      {{"-i-1"}, "I flag needs numeric >= 0, e.g: -i0\n"},
      {{"-y"}, "Illegal flag \"y\", ignored\n"},
      {{"-j8"}, "Illegal flag \"8\", ignored\n"},
      {{"-jqxyz"}, ""},
      {{"-m"}, "M flag needs mark string, e.g: -m ABC\n"},
      {{"-w5", "TWO", "SIX"}, "-i0 and -w5 allow inadequate space\n-i0 and -w5 allow inadequate space\n"},
  };
  for (const Case& c : cases) {
    const auto r = run(GLYPHWALL, c.args);
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
    EXPECT_EQ(r.status, 0) << c.args[0];
  }
}

TEST(Glyphwall, WidthAndItsNumberAsTwoArguments) {
  EXPECT_EQ(banner({"-w", "80"}), "W flag needs numeric 1:225, e.g: -w80\n" + banner({"80"}));
}

TEST(Glyphwall, GlobalAndPerArgumentScope) {
  EXPECT_EQ(banner({"-c", "ONE", "TWO"}), banner({"-c", "ONE"}) + banner({"-c", "TWO"}));
  EXPECT_EQ(banner({"ONE", "-c", "TWO", "SIX"}), banner({"ONE"}) + banner({"-c", "TWO"}) + banner({"SIX"}));
  EXPECT_EQ(banner({"ONE", "-c", "-g", "TWO", "SIX"}),
            banner({"ONE"}) + banner({"-c", "TWO"}) + banner({"-c", "SIX"}));
}

TEST(Glyphwall, MarkWithTextThenGlobal) {
  EXPECT_EQ(banner({"ONE", "-k", "TWO", "-g", "SIX"}),
            banner({"ONE"}) + banner({"-k", "TWO"}) + banner({"-m", "TWO", "SIX"}));
}

TEST(Glyphwall, StdinLinesThroughAPipe) {
  const std::string one = banner({"ONE"});
  EXPECT_EQ(banner({"ONE", "-", "TWO"}, "A\nB\n"), one + banner({"A"}) + banner({"TWO"}));
  EXPECT_EQ(banner({"ONE", "-"}, "A\nB\n"), one + banner({"A"}) + banner({"B"}));
  EXPECT_EQ(banner({"ONE", "-", "TWO"}, ""), one + "EOF on std input\n");
}

TEST(Glyphwall, StdinTrickledALineAtATime) {
  Invocation job;
  job.path = GLYPHWALL;
  job.argv = {"glyphwall", "-j", "-"};
  job.input = "LO\nVE\n";
  job.trickle = 3;
  const auto r = run_process(job);
  EXPECT_EQ(r.out, banner({"-j", "LO", "VE"}));
  EXPECT_EQ(r.status, 0);
}

TEST(Glyphwall, CarriageReturnLineEndsGiveTheSameBanners) {
  Invocation crlf;
  crlf.path = GLYPHWALL;
  crlf.argv = {"glyphwall", "-"};
  crlf.stdin_path = testsupport::test_data("glyphwall/crlf_lines.txt");
  Invocation lf = crlf;
  lf.stdin_path = testsupport::test_data("glyphwall/lf_lines.txt");
  const auto a = run_process(crlf);
  EXPECT_EQ(a.out, run_process(lf).out);
  EXPECT_EQ(a.out, banner({"Hi", "-c", "there", ""}));
  EXPECT_EQ(a.status, 0);
}

// A script that runs glyphwall and then another reader on the same file
// gives the other reader everything behind the last line glyphwall took.
TEST(Glyphwall, AFileSharedWithTheNextReaderIsReadNoFurtherThanTheLinesTaken) {
  std::string numbers;
  for (int i = 0; i < 30000; ++i) numbers += std::to_string(i) + "\n";
  const std::string x130(130, 'x');
  struct Case {
    std::string input;
    std::vector<std::string> args;
    std::string out;  // glyphwall's own part
    std::string rest;
  } cases[] = {
      {"1\n2\n3\n", {"-e", "-", "-e", "X"}, "1\nX\n", "2\n3\n"},
      {numbers, {"-e", "-", "-e", "-", "-e", "X"}, "0\n1\nX\n", numbers.substr(4)},
      {x130 + "\nrest\n", {"-ew225", "-", "-e", "X"}, std::string(120, 'x') + "\nX\n", "rest\n"},
      {"1\n", {"-e", "-", "-", "X"}, "1\nEOF on std input\n", ""},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    testsupport::write_file(dir / "input", c.input);
    Invocation job;
    job.path = "/bin/sh";
    job.argv = {"sh", "-c", "{ \"$0\" \"$@\"; echo status $?; cat; } < input", testsupport::for_shell(GLYPHWALL)};
    job.argv.insert(job.argv.end(), c.args.begin(), c.args.end());
    job.cwd = dir.path();
    const auto r = run_process(job);
    EXPECT_EQ(r.out, c.out + "status 0\n" + c.rest) << c.input.substr(0, 20);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// The symbols an ELF file of one class leaves for the dynamic linker to
// find elsewhere.
template <typename Header, typename Section, typename Symbol>
std::vector<std::string> undefined_symbols_of(const std::string& elf) {
  Header header;
  if (elf.size() < sizeof header) return {"(not an ELF file)"};
  std::memcpy(&header, elf.data(), sizeof header);
  const auto section = [&](std::size_t index) {
    Section s;
    std::memcpy(&s, elf.data() + header.e_shoff + index * header.e_shentsize, sizeof s);
    return s;
  };
  std::vector<std::string> names;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Section symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    const Section strings = section(symbols.sh_link);
    for (std::size_t at = sizeof(Symbol); at + sizeof(Symbol) <= symbols.sh_size; at += sizeof(Symbol)) {
      Symbol symbol;
      std::memcpy(&symbol, elf.data() + symbols.sh_offset + at, sizeof symbol);
      if (symbol.st_shndx == SHN_UNDEF) names.emplace_back(elf.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

// The symbols a program leaves for the dynamic linker to find elsewhere,
// read in the class it was built in: 32-bit targets have 32-bit ELF.
std::vector<std::string> undefined_symbols(const std::string& path) {
  const std::string elf = testsupport::read_file(path);
  if (elf.size() < EI_NIDENT || std::memcmp(elf.data(), ELFMAG, SELFMAG) != 0) return {"(not an ELF file)"};
  switch (elf[EI_CLASS]) {
    case ELFCLASS64:
      return undefined_symbols_of<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym>(elf);
    case ELFCLASS32:
      return undefined_symbols_of<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym>(elf);
    default:
      return {"(an ELF file of no known class)"};
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_BUILD 1
#endif

// The program links only the C library: a destructor on a path that may
// unwind, or any use of the C++ library, would need the C++ run time.
TEST(Glyphwall, NeedsNothingOfTheCppRunTime) {
#ifdef SANITIZED_BUILD
  GTEST_SKIP() << "the sanitizers' run time brings C++ of its own";
#endif
  const std::vector<std::string> names = undefined_symbols(GLYPHWALL);
  EXPECT_NE(std::find(names.begin(), names.end(), "read"), names.end()) << "no dynamic symbols found";
  for (const std::string& name : names)
    for (const char* prefix : {"_Z", "__gxx_", "_Unwind_", "__cxa_throw", "__cxa_begin_catch", "__cxa_guard"})
      EXPECT_NE(name.rfind(prefix, 0), 0u) << name;
}

TEST(Glyphwall, NegativeBlankLinesWriteReverseLineFeeds) {
  const std::string reverse_feeds = "\x1b" "7\x1b" "7\x1b" "7\x1b" "7\x1b" "7\x1b" "7\x1b" "7\x1b" "7";
  const std::string est = banner({"EST"});
  EXPECT_EQ(banner({"-b-8ils", "EST"}), reverse_feeds + est);
  EXPECT_EQ(banner({"-m", "\\", "EST", "-b-8ils", "EST"}), banner({"-m", "\\", "EST"}) + reverse_feeds + est);
}

TEST(Glyphwall, UsageExamplePipeline) {
  // glyphwall -j LO VE | glyphwall -j -: every banner line becomes a banner.
  const std::string first = banner({"-j", "LO", "VE"});
  std::vector<std::string> lines = {"-j"};
  for (std::size_t start = 0, end; (end = first.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(first.substr(start, end - start));
  Invocation job;
  job.path = "/bin/sh";
  job.argv = {"sh", "-c", "\"$0\" -j LO VE | \"$0\" -j -", testsupport::for_shell(GLYPHWALL)};
  const auto r = run_process(job);
  EXPECT_EQ(r.out, banner(lines));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

// Banners from arguments and from standard input's lines, and the usage
// text, lost to a full device, a closed output or a broken pipe:
// StreamFaults in tests/all_programs/fault_injection_e2e_test.cc.

// Megabytes of banners, many times the program's output block, through a
// pipe and into a file: nothing lost, doubled or reordered where blocks meet.
TEST(Glyphwall, ManyBannersThroughAPipeAndIntoAFileAreEachWordsBanner) {
  const std::vector<std::string> words = {"Hello", "a", "", "MMMMMMMM", "x_y", "wide words", "Q"};
  for (const std::vector<std::string>& flags : {std::vector<std::string>{}, std::vector<std::string>{"-tf"}}) {
    std::vector<std::string> each;
    for (const std::string& word : words) {
      std::vector<std::string> args = flags;
      args.push_back(word);
      each.push_back(banner(args));
    }
    std::string input, expected;
    for (int i = 0; i < 5000; ++i) {
      input += words[static_cast<std::size_t>(i * 3 % 7)] + "\n";
      expected += each[static_cast<std::size_t>(i * 3 % 7)];
    }
    Invocation job;
    job.path = GLYPHWALL;
    job.argv = {"glyphwall"};
    job.argv.insert(job.argv.end(), flags.begin(), flags.end());
    job.argv.push_back("-");
    job.input = input;
    const auto piped = run_process(job);
    EXPECT_EQ(piped.out, expected);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.status, 0);

    testsupport::TempDir dir;
    job.stdout_path = dir / "banners";
    const auto filed = run_process(job);
    EXPECT_TRUE(testsupport::read_file(dir / "banners") == expected) << "file output differs";
    EXPECT_EQ(filed.out, "");
    EXPECT_EQ(filed.err, "");
    EXPECT_EQ(filed.status, 0);
  }
}

// glyphwall writing a file on a disk that fills: its blocks are written
// while the next are drawn, and the first refusal is the one message. What
// fitted is the output's beginning, nothing lost or reordered before it.
TEST(GlyphwallFullDisk, StopsWithOneWriteErrorAndKeepsWhatFitted) {
  // About a megabyte of banners: many times the disk and the output block.
  Invocation job;
  job.path = GLYPHWALL;
  job.argv = {"glyphwall"};
  job.argv.insert(job.argv.end(), 2000, "WWWWWWWWWW");
  const std::string all = run_process(job).out;
  ASSERT_GT(all.size(), 512u * 1024);

  testsupport::TempDir dir;
  testsupport::TmpfsMount disk(dir.path(), "size=262144");
  if (!disk.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs (needs root with mount rights): " << std::strerror(disk.error());
  job.stdout_path = dir / "banners";
  const auto r = run_process(job);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "glyphwall: write error: No space left on device\n");
  EXPECT_EQ(r.status, 1);
  const std::string kept = testsupport::read_file(dir / "banners");
  EXPECT_GT(kept.size(), 0u);
  EXPECT_LT(kept.size(), all.size());
  EXPECT_TRUE(kept == all.substr(0, kept.size())) << "what fitted is not the output's beginning";
}

// glyphwall - with standard output on a terminal (a raw pseudo-terminal,
// so that line feeds stay as they are) and standard input on a pipe.
class OnATerminal {
 public:
  OnATerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const int terminal = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
    termios mode{};
    ::tcgetattr(terminal, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(terminal, TCSANOW, &mode);
    int lines[2];
    if (terminal < 0 || ::pipe(lines) != 0) return;
    // Made before the fork: a cross build puts the launcher in front.
    testsupport::Launch launch = testsupport::launched(GLYPHWALL, {"glyphwall", "-"});
    std::vector<char*> argv;
    for (std::string& arg : launch.argv) argv.push_back(arg.data());
    argv.push_back(nullptr);
    child_ = ::fork();
    if (child_ == 0) {
      ::dup2(lines[0], STDIN_FILENO);
      ::dup2(terminal, STDOUT_FILENO);
      for (int fd : {lines[0], lines[1], terminal, master_}) ::close(fd);
      ::execv(launch.path.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(lines[0]);
    ::close(terminal);
    input_ = lines[1];
  }
  ~OnATerminal() {
    if (input_ >= 0) ::close(input_);
    if (master_ >= 0) ::close(master_);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  OnATerminal(const OnATerminal&) = delete;
  OnATerminal& operator=(const OnATerminal&) = delete;

  bool started() const { return child_ > 0; }
  void type(const std::string& line) { ASSERT_EQ(::write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size())); }
  void end_input() {
    ::close(input_);
    input_ = -1;
  }
  // What the terminal shows until it holds size bytes, or until nothing
  // has come for ten seconds, or the program has closed the terminal.
  std::string screen_until(std::size_t size) {
    while (shown_.size() < size) {
      pollfd ready{master_, POLLIN, 0};
      if (::poll(&ready, 1, 10'000) <= 0) break;
      char bytes[4096];
      const ssize_t got = ::read(master_, bytes, sizeof bytes);
      if (got <= 0) break;  // EIO once the program has ended
      shown_.append(bytes, static_cast<std::size_t>(got));
    }
    return shown_;
  }
  int status() {
    int status = 0;
    ::waitpid(child_, &status, 0);
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  int master_ = -1;
  int input_ = -1;
  pid_t child_ = -1;
  std::string shown_;
};

TEST(Glyphwall, OnATerminalEachBannerShowsBeforeTheNextLineIsTyped) {
  const std::string a = banner({"A"}), b = banner({"B"});
  OnATerminal terminal;
  ASSERT_TRUE(terminal.started());
  terminal.type("A\n");
  EXPECT_EQ(terminal.screen_until(a.size()), a);
  terminal.type("B\n");
  EXPECT_EQ(terminal.screen_until(a.size() + b.size()), a + b);
  terminal.end_input();
  EXPECT_EQ(terminal.screen_until(a.size() + b.size() + 1), a + b);
  EXPECT_EQ(terminal.status(), 0);
}

}  // namespace

// The run of peelarc: start-up, options, the runner, then every input in turn.
#include "unpacker/driver.h"

#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include "unpacker/confine/confinement.h"
#include "unpacker/direct_shell.h"
#include "unpacker/display_text.h"
#include "unpacker/noshell/no_shell_runner.h"
#include "unpacker/program.h"
#include "unpacker/shell_handoff.h"
#include "unpacker/spool.h"

namespace peelarc {
namespace {

void ignore_signal(int) {}

// A handler rather than SIG_IGN: the shells we start get the default back.
void catch_quietly(int signal_number) {
  struct sigaction action = {};
  action.sa_handler = ignore_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
}

// An input, output or error descriptor that is closed at start would be
// handed to the next file opened, and the name lines would land in it.
void reserve_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // Opened the wrong way round, so that using it fails as a closed one would.
    int placeholder = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (placeholder >= 0 && placeholder != fd) {
      ::dup2(placeholder, fd);
      ::close(placeholder);
    }
  }
}

constexpr const char* SHORT_OPTIONS = "E:cd:ef";

// The long options without a letter of their own.
constexpr int MAX_PROCESSES_OPTION = 256;
constexpr int TMP_SIZE_OPTION = 257;

// The most processes --max-processes takes: the most pids a Linux
// namespace holds.
constexpr long MOST_PROCESSES = 4194303;

// A number of processes for --max-processes: 1 or more, in decimal.
long processes_of(const char* text) {
  char* end;
  errno = 0;
  const long count = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || count < 1 || count > MOST_PROCESSES)
    diagnose(1, 0, _("Invalid number of processes `%s'"), text);
  return count;
}

// A size for --tmp-size: a number of bytes, or of KiB, MiB or GiB with
// the suffix K, M or G; never 0, which to a tmpfs means no limit at all.
unsigned long long bytes_of(const char* text) {
  char* end;
  errno = 0;
  unsigned long long size = std::isdigit(static_cast<unsigned char>(*text)) ? std::strtoull(text, &end, 10) : 0;
  if (size != 0 && errno == 0) {
    const char* const suffixes = "KMG";
    const char* suffix = *end != '\0' ? std::strchr(suffixes, *end) : nullptr;
    const unsigned shift = suffix != nullptr ? 10U * static_cast<unsigned>(suffix - suffixes + 1) : 0U;
    if (suffix != nullptr) ++end;
    if (*end == '\0' && size <= (~0ULL >> shift)) return size << shift;
  }
  diagnose(1, 0, _("Invalid size `%s'"), text);
  return 0;
}

// The next option, as getopt_long gives it. Its complaints quote the
// command line, which a file name can fill with control bytes: they are
// caught as getopt_long words them (from the C library's own catalogue)
// and shown escaped, as every other diagnostic is.
int next_option(int argc, char** argv, const option* long_options) {
  char* complaint = nullptr;
  std::size_t size = 0;
  std::FILE* caught = ::open_memstream(&complaint, &size);
  if (caught == nullptr) memory_exhausted();
  std::FILE* const real_stderr = stderr;
  stderr = caught;
  const int letter = getopt_long(argc, argv, SHORT_OPTIONS, long_options, nullptr);
  stderr = real_stderr;
  if (std::fclose(caught) != 0) memory_exhausted();
  if (size > 0) {
    flush_standard_output();
    print_for_display(complaint, stderr);
    std::fflush(stderr);
  }
  std::free(complaint);
  return letter;
}

// Acts on each option as it is met: -d changes the directory at once, the
// others fill in settings. Gives the index of the first operand.
int parse_options(int argc, char** argv, ProgramSettings& settings) {
  // The flags that getopt_long stores itself point into this run's record.
  const option long_options[] = {
      {"directory", required_argument, nullptr, 'd'},
      {"exit-0", no_argument, nullptr, 'e'},
      {"force", no_argument, nullptr, 'f'},
      {"overwrite", no_argument, nullptr, 'c'},
      {"split-at", required_argument, nullptr, 'E'},
      {"list", no_argument, &settings.list_only, 1},
      {"no-shell", no_argument, &settings.no_shell, 1},
      {"help", no_argument, &settings.help_request, 1},
      {"version", no_argument, &settings.version_request, 1},
      {"confine", no_argument, &settings.confine, 1},
      {"max-processes", required_argument, nullptr, MAX_PROCESSES_OPTION},
      {"tmp-size", required_argument, nullptr, TMP_SIZE_OPTION},
      {nullptr, 0, nullptr, 0},
  };
  int letter;
  while ((letter = next_option(argc, argv, long_options)) != -1) {
    switch (letter) {
      case 'c':
      case 'f':
        settings.overwrite = 1;
        break;
      case 'd':
        if (::chdir(optarg) != 0) diagnose(2, 0, _("Cannot chdir to `%s'"), optarg);
        break;
      case 'E':
        settings.split_string = optarg;
        [[fallthrough]];
      case 'e':
        settings.split_mode = 1;
        settings.split_length = std::strlen(settings.split_string);
        break;
      case MAX_PROCESSES_OPTION:
        settings.max_processes = processes_of(optarg);
        break;
      case TMP_SIZE_OPTION:
        settings.tmp_bytes = bytes_of(optarg);
        break;
      case 0:
        break;
      default:
        show_usage(settings.invoked_name, 1);
    }
  }
  return optind;
}

bool is_seekable(std::FILE* stream) { return ::lseek(::fileno(stream), 0, SEEK_CUR) != -1; }

// Unpacks each FILE operand in turn, from first up to last.
void unpack_named_inputs(char* const* first, char* const* last, const ProgramSettings& settings,
                         ScriptRunner& runner, const char* spool_dir) {
  for (char* const* operand = first; operand != last; ++operand) {
    const char* name = *operand;
    std::FILE* input = std::fopen(name, "re");
    if (input == nullptr) diagnose(1, errno, "%s", name);
    // A pipe or terminal cannot be gone back in, which finding the script
    // start needs: such an input is spooled first, as standard input is.
    if (!is_seekable(input)) {
      std::FILE* spooled = spool_input(::fileno(input), name, spool_dir, ::getpid());
      std::fclose(input);
      input = spooled;
    }
    feed_input_to_shell(name, input, settings, runner);
    std::fclose(input);
  }
}

}  // namespace

void show_usage(const char* invoked_name, int status) {
  if (status != 0) {
    // The name as invoked is shown escaped, as in every diagnostic.
    char* hint = nullptr;
    if (::asprintf(&hint, _("Try `%s --help' for more information.\n"), invoked_name) < 0) memory_exhausted();
    print_for_display(hint, stderr);
    std::free(hint);
  } else {
    std::printf(_("Usage: %s [OPTION]... [FILE]...\n"), invoked_name);
    std::fputs(_("Mandatory arguments to long options are mandatory for short options too.\n"
                 "\n"
                 "  -d, --directory=DIRECTORY   change to DIRECTORY before unpacking\n"
                 "  -c, --overwrite             pass -c to shar script for overwriting files\n"
                 "  -e, --exit-0                same as `--split-at=\"exit 0\"'\n"
                 "  -E, --split-at=STRING       split concatenated shars after STRING\n"
                 "  -f, --force                 same as `-c'\n"
                 "      --list                  show where each script starts and ends; run nothing\n"
                 "      --no-shell              unpack the common forms without running anything\n"
                 "      --confine               run every shell confined (see the manual)\n"
                 "      --max-processes=N       let a confined archive run N processes at once\n"
                 "      --tmp-size=SIZE         size of a confined archive's /tmp (K, M or G)\n"
                 "      --help                  display this help and exit\n"
                 "      --version               output version information and exit\n"
                 "\n"
                 "If no FILE, standard input is read.\n"),
               stdout);
  }
  end_program(status);
}

void run_peelarc(int argc, char** argv) {
  reserve_standard_descriptors();
  ProgramSettings settings;
  settings.invoked_name = argc > 0 ? argv[0] : PROGRAM_NAME;
  // Whether a lost reader of our output may end us is our starter's choice.
  struct sigaction inherited = {};
  sigaction(SIGPIPE, nullptr, &inherited);
  start_diagnostics(settings.invoked_name, inherited.sa_handler == SIG_IGN);
  std::setlocale(LC_ALL, "");
  bindtextdomain("arcwares", ARCWARES_LOCALEDIR);
  textdomain("arcwares");
  // A shell that ends early must not end us; a spool file over the size
  // limit must fail its write (EFBIG) rather than end us.
  catch_quietly(SIGPIPE);
  catch_quietly(SIGXFSZ);

  // Only whether the name can be found matters: nothing reads it later.
  char* working_directory = fetch_working_directory();
  if (working_directory == nullptr) diagnose(1, errno, "%s", _("Cannot get current directory name"));
  std::free(working_directory);

  const int first_operand = parse_options(argc, argv, settings);
  if (settings.version_request) {
    std::printf("%s - Nimbo %s %s\n", settings.invoked_name, "arcwares", ARCWARES_VERSION);
    end_program(0);
  }
  if (settings.help_request) show_usage(settings.invoked_name, 0);
  const char* spool_dir = spool_directory(std::getenv("TMP"));
  // Where every archive's script goes, chosen once. A listing starts no
  // shell, so there is nothing to confine.
  static DirectShell direct_shell;
  ScriptRunner* shell_runner = &direct_shell;
  if (settings.confine && !settings.list_only) shell_runner = &prepare_confinement(spool_dir, {settings.max_processes, settings.tmp_bytes});
  // Without a shell, the shell chosen above takes only what needs one, if confined.
  static NoShellRunner no_shell(spool_dir, settings.confine ? shell_runner : nullptr);
  ScriptRunner& runner = settings.no_shell ? no_shell : *shell_runner;

  if (first_operand < argc) {
    unpack_named_inputs(argv + first_operand, argv + argc, settings, runner, spool_dir);
  } else {
    std::FILE* spool = spool_unless_regular(STDIN_FILENO, _("standard input"), spool_dir, ::getpid());
    feed_input_to_shell(_("standard input"), spool, settings, runner);
    std::fclose(spool);
  }
  // A refused archive is the run's failure, so that scripts can tell.
  end_program(no_shell.refused_any() ? 1 : 0);
}

}  // namespace peelarc

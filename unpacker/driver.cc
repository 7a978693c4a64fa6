#include "unpacker/driver.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unpacker/confinement.h"
#include "unpacker/program.h"
#include "unpacker/shell_handoff.h"

namespace peelarc {
namespace {

constexpr std::size_t SPOOL_COPY_BLOCK = 1024;

const option LONG_OPTIONS[] = {
    {"directory", required_argument, nullptr, 'd'},
    {"exit-0", no_argument, nullptr, 'e'},
    {"force", no_argument, nullptr, 'f'},
    {"overwrite", no_argument, nullptr, 'c'},
    {"split-at", required_argument, nullptr, 'E'},
    {"help", no_argument, &settings.help_request, 1},
    {"version", no_argument, &settings.version_request, 1},
    {"confine", no_argument, &settings.confine, 1},
    {nullptr, 0, nullptr, 0},
};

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

void parse_options(int argc, char** argv) {
  int letter;
  while ((letter = getopt_long(argc, argv, "E:cd:ef", LONG_OPTIONS, nullptr)) != -1) {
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
      case 0:
        break;
      default:
        show_usage(1);
    }
  }
}

bool is_seekable(std::FILE* stream) { return ::lseek(::fileno(stream), 0, SEEK_CUR) != -1; }

void unpack_named_inputs(int argc, char** argv) {
  char* spool_name = nullptr;
  for (; optind < argc; ++optind) {
    const char* name = argv[optind];
    std::FILE* input = std::fopen(name, "re");
    if (input == nullptr) diagnose(1, errno, "%s", name);
    // A pipe or terminal cannot be gone back in, which finding the script
    // start needs: such an input is spooled first, as standard input is.
    if (!is_seekable(input)) {
      if (spool_name == nullptr) spool_name = spool_file_name(std::getenv("TMP"), ::getpid());
      std::FILE* spooled = spool_input(input, name, spool_name);
      std::fclose(input);
      input = spooled;
    }
    feed_input_to_shell(name, input);
    std::fclose(input);
  }
  std::free(spool_name);
}

}  // namespace

char* fetch_working_directory() {
  errno = 0;
  long path_max = ::pathconf("/", _PC_PATH_MAX);
  std::size_t size = (path_max > 0 ? static_cast<std::size_t>(path_max) : 1024) + 2;
  auto* block = static_cast<char*>(alloc_or_exit(size));
  errno = 0;
  while (::getcwd(block, size) == nullptr) {
    if (errno != ERANGE) {
      int saved = errno;
      std::free(block);
      errno = saved;
      return nullptr;
    }
    size += 32;
    block = static_cast<char*>(realloc_or_exit(block, size));
    errno = 0;
  }
  return block;
}

void show_usage(int status) {
  if (status != 0) {
    std::fprintf(stderr, _("Try `%s --help' for more information.\n"), settings.invoked_name);
  } else {
    std::printf(_("Usage: %s [OPTION]... [FILE]...\n"), settings.invoked_name);
    std::fputs(_("Mandatory arguments to long options are mandatory for short options too.\n"
                 "\n"
                 "  -d, --directory=DIRECTORY   change to DIRECTORY before unpacking\n"
                 "  -c, --overwrite             pass -c to shar script for overwriting files\n"
                 "  -e, --exit-0                same as `--split-at=\"exit 0\"'\n"
                 "  -E, --split-at=STRING       split concatenated shars after STRING\n"
                 "  -f, --force                 same as `-c'\n"
                 "      --help                  display this help and exit\n"
                 "      --version               output version information and exit\n"
                 "\n"
                 "If no FILE, standard input is read.\n"),
               stdout);
  }
  end_program(status);
}

char* spool_file_name(const char* tmp, long pid) {
  const char* dir = tmp != nullptr && *tmp != '\0' ? tmp : P_tmpdir;
  int length = std::snprintf(nullptr, 0, "%s/peel.%05ld", dir, pid);
  auto* name = static_cast<char*>(alloc_or_exit(static_cast<std::size_t>(length) + 1));
  std::snprintf(name, static_cast<std::size_t>(length) + 1, "%s/peel.%05ld", dir, pid);
  return name;
}

std::FILE* spool_input(std::FILE* from, const char* from_name, const char* spool_name) {
  ::unlink(spool_name);
  int fd = ::open(spool_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  std::FILE* spool = fd >= 0 ? ::fdopen(fd, "w+") : nullptr;
  if (spool == nullptr) diagnose(1, errno, "%s", spool_name);
  ::unlink(spool_name);
  char block[SPOOL_COPY_BLOCK];
  for (;;) {
    errno = 0;
    std::size_t got = std::fread(block, 1, sizeof block, from);
    if (got == 0) {
      if (std::ferror(from)) diagnose(1, errno, "%s", from_name);
      break;
    }
    if (std::fwrite(block, 1, got, spool) != got) diagnose(1, errno, "%s", spool_name);
  }
  // The last block may still be in the stream's buffer: a full disk shows here.
  errno = 0;
  if (std::fflush(spool) != 0) diagnose(1, errno, "%s", spool_name);
  std::rewind(spool);
  return spool;
}

void run_peelarc(int argc, char** argv) {
  reserve_standard_descriptors();
  settings.invoked_name = argc > 0 ? argv[0] : "peelarc";
  std::setlocale(LC_ALL, "");
  bindtextdomain("arcwares", ARCWARES_LOCALEDIR);
  textdomain("arcwares");
  // Whether a lost reader of our output may end us is our starter's choice.
  struct sigaction inherited = {};
  sigaction(SIGPIPE, nullptr, &inherited);
  settings.sigpipe_ignored = inherited.sa_handler == SIG_IGN;
  // A shell that ends early must not end us; a spool file over the size
  // limit must fail its write (EFBIG) rather than end us.
  catch_quietly(SIGPIPE);
  catch_quietly(SIGXFSZ);

  settings.working_directory = fetch_working_directory();
  if (settings.working_directory == nullptr) diagnose(1, errno, "%s", _("Cannot get current directory name"));

  parse_options(argc, argv);
  if (settings.version_request) {
    std::printf("%s - Nimbo %s %s\n", settings.invoked_name, "arcwares", "4.2.1");
    end_program(0);
  }
  if (settings.help_request) show_usage(0);
  if (settings.confine) {
    const int abi = landlock_abi_version();
    const int abi_errno = errno;
    settings.shell_ruleset = prepare_shell_confinement(abi, abi_errno, std::getenv("TMP"), std::getenv("TMPDIR"));
  }

  if (optind < argc) {
    unpack_named_inputs(argc, argv);
    end_program(0);
  }
  char* spool_name = spool_file_name(std::getenv("TMP"), ::getpid());
  std::FILE* spool = spool_input(stdin, _("standard input"), spool_name);
  feed_input_to_shell(_("standard input"), spool);
  std::fclose(spool);
  std::free(spool_name);
  end_program(0);
}

}  // namespace peelarc

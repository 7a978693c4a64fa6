// The settings record, the one diagnostic path and the standard streams it
// writes, allocation and the end of the run.
#include "unpacker/program.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "common/output_check.h"
#include "unpacker/display_text.h"

namespace peelarc {

namespace {

// Set once at start (start_diagnostics): the name every message begins
// with, and whether a lost reader of standard output may end us.
const char* invoked_name = PROGRAM_NAME;
bool sigpipe_ignored = false;

// The first failure to write standard output: a failed flush drops what it
// could not write, so a later check would no longer see why.
int standard_output_errno = 0;

// Diagnostics that fit are composed here; a longer one (a deep path) is
// composed in a block of its own size.
constexpr std::size_t MESSAGE_BUFFER = 1024;

// Composes "<invoked name>: <message>[: <error text>]\n" into block, as
// much as fits before a terminating null byte, and gives its whole length.
[[gnu::format(printf, 4, 0)]] std::size_t compose_diagnostic(char* block, std::size_t size, int errnum,
                                                           const char* format, std::va_list args) {
  std::size_t used = 0;
  // Each piece starts where the last one ended; once the block is full the
  // rest is only counted.
  const auto room = [&] { return used < size ? size - used : 0; };
  const auto end = [&] { return block + (used < size ? used : size); };
  const auto add = [&](int length) { used += length > 0 ? static_cast<std::size_t>(length) : 0; };
  add(std::snprintf(end(), room(), "%s: ", invoked_name));
  add(std::vsnprintf(end(), room(), format, args));
  if (errnum != 0) add(std::snprintf(end(), room(), ": %s", std::strerror(errnum)));
  add(std::snprintf(end(), room(), "\n"));
  return used;
}

// Writes the diagnostic to standard error with every control byte in it
// escaped: file names and archive lines are the archive's, not ours.
[[gnu::format(printf, 2, 0)]] void report_for_display(int errnum, const char* format, std::va_list args) {
  char fixed[MESSAGE_BUFFER];
  std::va_list again;
  va_copy(again, args);
  const std::size_t length = compose_diagnostic(fixed, sizeof fixed, errnum, format, args);
  char* message = fixed;
  if (length >= sizeof fixed) {
    message = static_cast<char*>(std::malloc(length + 1));
    if (message != nullptr) {
      compose_diagnostic(message, length + 1, errnum, format, again);
    } else {
      // Without the memory, the message is cut rather than lost, and still ends its line.
      message = fixed;
      fixed[sizeof fixed - 2] = '\n';
    }
  }
  va_end(again);
  print_for_display(message, stderr);
  std::fflush(stderr);
  if (message != fixed) std::free(message);
}

// Standard output and error as streams of our own over descriptors 1 and
// 2, buffered as the C library buffers its own, whose writes wait out a
// descriptor that someone (a caller, a shell sharing it) made non-blocking
// instead of losing the line to EAGAIN.
ssize_t write_waiting(void* descriptor, const char* bytes, std::size_t size) {
  const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(descriptor));
  return arcwares::write_all_waiting(fd, bytes, size) ? static_cast<ssize_t>(size) : 0;
}

int close_descriptor(void* descriptor) { return ::close(static_cast<int>(reinterpret_cast<std::intptr_t>(descriptor))); }

std::FILE* waiting_stream(int fd) {
  const cookie_io_functions_t io = {nullptr, write_waiting, nullptr, close_descriptor};
  return ::fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "w", io);
}

// Replaces stdout and stderr by waiting streams, the way the C library
// would have set up its own at their first write: standard output
// line-buffered on a terminal, else fully, in blocks of the file's own
// size up to BUFSIZ; standard error unbuffered. Where no stream can be
// made, the library's own stays.
void start_standard_streams() {
  static char output_block[BUFSIZ];
  std::FILE* output = waiting_stream(STDOUT_FILENO);
  std::FILE* error = waiting_stream(STDERR_FILENO);
  if (output != nullptr) {
    int mode = _IOFBF;
    std::size_t size = sizeof output_block;
    struct stat st;
    if (::fstat(STDOUT_FILENO, &st) == 0) {
      if (S_ISCHR(st.st_mode) && ::isatty(STDOUT_FILENO)) mode = _IOLBF;
      if (st.st_blksize > 0 && static_cast<std::size_t>(st.st_blksize) < size) size = static_cast<std::size_t>(st.st_blksize);
    }
    std::setvbuf(output, output_block, mode, size);
    std::fflush(stdout);
    stdout = output;
  }
  if (error != nullptr) {
    std::setvbuf(error, nullptr, _IONBF, 0);
    std::fflush(stderr);
    stderr = error;
  }
}

}  // namespace

void start_diagnostics(const char* name, bool ignored) {
  invoked_name = name;
  sigpipe_ignored = ignored;
  static bool streams_started = false;
  if (!streams_started) start_standard_streams();
  streams_started = true;
}

void flush_standard_output() {
  errno = 0;
  if (std::fflush(stdout) != 0 && standard_output_errno == 0) standard_output_errno = errno != 0 ? errno : EIO;
}

void diagnose(int status, int errnum, const char* format, ...) {
  flush_standard_output();
  std::va_list args;
  va_start(args, format);
  report_for_display(errnum, format, args);
  va_end(args);
  if (status != 0) end_program(status);
}

void end_program(int status) {
  flush_standard_output();
  // Writes into a shell that has gone fail quietly while unpacking; a reader
  // of our own output that has gone ends us silently, as it would any filter,
  // unless whoever started us chose to ignore the signal: then it is a
  // write error like any other.
  if (standard_output_errno == EPIPE && !sigpipe_ignored) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  if (standard_output_errno != 0) {
    arcwares::report_write_error(invoked_name, standard_output_errno, _("write error"));
    std::exit(status != 0 ? status : 1);
  }
  int checked = arcwares::finish_output(invoked_name, stdout, status, _("write error"));
  std::exit(status != 0 ? status : checked);
}

void* alloc_or_exit(std::size_t size) { return realloc_or_exit(nullptr, size); }

void* realloc_or_exit(void* block, std::size_t size) {
  // A request for nothing is a request for one byte: realloc would free the block.
  void* grown = std::realloc(block, size == 0 ? 1 : size);
  if (grown == nullptr) memory_exhausted();
  return grown;
}

void memory_exhausted() {
  diagnose(0, 0, "%s", _("memory exhausted"));
  end_program(1);
}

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

}  // namespace peelarc

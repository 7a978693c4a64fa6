#include "unpacker/program.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "common/diagnostic.h"
#include "common/output_check.h"

namespace peelarc {

namespace {

// Set once at start (start_diagnostics): the name every message begins
// with, and whether a lost reader of standard output may end us.
const char* invoked_name = PROGRAM_NAME;
bool sigpipe_ignored = false;

// The first failure to write standard output: a failed flush drops what it
// could not write, so a later check would no longer see why.
int standard_output_errno = 0;

}  // namespace

void start_diagnostics(const char* name, bool ignored) {
  invoked_name = name;
  sigpipe_ignored = ignored;
}

void flush_standard_output() {
  errno = 0;
  if (std::fflush(stdout) != 0 && standard_output_errno == 0) standard_output_errno = errno != 0 ? errno : EIO;
}

void diagnose(int status, int errnum, const char* format, ...) {
  flush_standard_output();
  std::va_list args;
  va_start(args, format);
  arcwares::report_v(invoked_name, errnum, format, args);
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
    arcwares::report_write_error(invoked_name, standard_output_errno);
    std::exit(status != 0 ? status : 1);
  }
  int checked = arcwares::finish_output(invoked_name, stdout, status);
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

}  // namespace peelarc

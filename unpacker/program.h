#pragma once

// Services that every unit of peelarc shares: the settings the command line
// sets, the one diagnostic path, allocation that cannot fail, the name of
// the working directory, and the end of the run.

#include <cstddef>
#include <libintl.h>

#define _(message) gettext(message)

namespace peelarc {

// The name messages begin with when the argument vector holds none.
inline constexpr const char* PROGRAM_NAME = "peelarc";

// The split string when -E does not give one.
inline constexpr const char* DEFAULT_SPLIT_STRING = "exit 0";

// What the command line asks for. The driver fills its one record while it
// parses the options and reads it only afterwards; an operation that acts
// on a setting is handed the record as a parameter.
struct ProgramSettings {
  const char* invoked_name = PROGRAM_NAME;          // argv[0], not copied
  int overwrite = 0;                                // -c, -f: scripts may overwrite files
  int split_mode = 0;                               // -e, -E: one shell per archive
  const char* split_string = DEFAULT_SPLIT_STRING;  // -E's argument, not copied
  std::size_t split_length = 0;                     // bytes of split_string when split mode was turned on
  int help_request = 0;                             // --help
  int version_request = 0;                          // --version
  int list_only = 0;                                // --list: show where each script lies, run nothing
  int confine = 0;                                  // --confine: every shell runs confined
  long max_processes = 512;                         // --max-processes: processes of a confined archive at once
  unsigned long long tmp_bytes = 0;                 // --tmp-size: a confined archive's /tmp; 0: the default
};

// Sets, once at start, what the diagnostic path and the end of the run
// read: the name every message begins with (argv[0]) and whether whoever
// started us ignores SIGPIPE. It stays process-wide, as the one state not
// passed in, so that any unit can report without carrying the name. The
// first call also makes stdout and stderr streams whose writes wait out
// EAGAIN (poll, then write again), so that a non-blocking standard output
// or error costs no line.
void start_diagnostics(const char* invoked_name, bool sigpipe_ignored);

// Writes "<invoked name>: <message>[: <system text for errnum>]\n" to
// standard error, flushing standard output first. Returns when status is 0,
// else ends the program with that status.
[[gnu::format(printf, 3, 4)]] void diagnose(int status, int errnum, const char* format, ...);

// Flushes standard output, remembering the first failure for the end of the run.
void flush_standard_output();

// Checks standard output (a lost write becomes "write error" and status 1)
// and ends the process with status.
[[noreturn]] void end_program(int status);

// Ends the program with "memory exhausted".
[[noreturn]] void memory_exhausted();

// Never gives none: ends the program with "memory exhausted" instead.
void* alloc_or_exit(std::size_t size);
void* realloc_or_exit(void* block, std::size_t size);

// Gives a newly allocated text with the current directory's name, or none
// with errno telling why.
char* fetch_working_directory();

}  // namespace peelarc

#pragma once

// The run of peelarc: start-up, options, then every input in turn.

#include <cstdio>

namespace peelarc {

// Gives a newly allocated text with the current directory's name, or none
// with errno telling why.
char* fetch_working_directory();

// Prints the "Try ... --help" hint (status not 0) or the full help (status
// 0) and ends the program with status.
[[noreturn]] void show_usage(int status);

// "<dir>/peel.<pid, at least five digits>", dir being TMP or, when that is
// unset or empty, the system's temporary directory. Newly allocated.
char* spool_file_name(const char* tmp, long pid);

// Copies all of from into a new spool file at spool_name (created
// exclusively, not through a symbolic link, mode 0600, its name removed at
// once) and gives it rewound. A failure ends the program with status 1.
std::FILE* spool_input(std::FILE* from, const char* from_name, const char* spool_name);

// The whole run, from the argument vector to the exit status.
[[noreturn]] void run_peelarc(int argc, char** argv);

}  // namespace peelarc

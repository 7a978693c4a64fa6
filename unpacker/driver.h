#pragma once

// The run of peelarc: start-up, options, then every input in turn.

#include <cstdio>

namespace peelarc {

// Gives a newly allocated text with the current directory's name, or none
// with errno telling why.
char* fetch_working_directory();

// Prints the "Try ... --help" hint (status not 0) or the full help (status
// 0), naming the program as invoked, and ends the program with status.
[[noreturn]] void show_usage(const char* invoked_name, int status);

// The spool's directory: TMP or, when that is unset or empty, the system's
// temporary directory.
const char* spool_directory(const char* tmp);

// "<spool directory>/peel.<number, at least five digits>". Newly allocated.
char* spool_file_name(const char* tmp, long number);

// Creates the spool file in dir, for reading and writing, mode 0600, with no
// name at all where the file system allows (unnamed), else by the name
// "<dir>/peel.<number>", exclusively and not through a symbolic link, the
// name removed at once. An entry that holds a name is left alone and another
// free name of that form is taken. Gives the descriptor, or -1 with errno
// set; *name (newly allocated) is the name that messages give.
int create_spool(const char* dir, long number, bool unnamed, char** name);

// Copies everything readable from the descriptor from into a new spool file
// in dir (see create_spool) and gives it rewound. A failure ends the program
// with status 1, naming from_name for a read and the spool for a write.
std::FILE* spool_input(int from, const char* from_name, const char* dir, long number);

// The whole run, from the argument vector to the exit status.
[[noreturn]] void run_peelarc(int argc, char** argv);

}  // namespace peelarc

#pragma once

// The spool: standard input, or any input that cannot be gone back in, is
// copied into a file of its own first, because finding the script start
// needs to read back. Standard input that is a regular file can be gone
// back in already and is read in place (spool_unless_regular).

#include <cstdio>

namespace peelarc {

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

// Standard input as spool_input gives it, except that a regular file is
// read in place, without a copy: the bytes from its offset to its size at
// the start, the offset left at that end as the copy leaves it. The spool
// file is still made and dropped, so that a spool directory that cannot be
// written fails as before. Unlike a copy, bytes changed inside that range
// while the run goes on are seen, and a file cut short ends early; bytes
// added at its end are not read, as they would not have been spooled; a
// spool directory without room for the input does not fail the run.
std::FILE* spool_unless_regular(int from, const char* from_name, const char* dir, long number);

}  // namespace peelarc

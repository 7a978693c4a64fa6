#pragma once

// The run of peelarc: start-up, options, then every input in turn.

#include <cstdio>

namespace peelarc {

// Prints the "Try ... --help" hint (status not 0) or the full help (status
// 0), naming the program as invoked, and ends the program with status.
[[noreturn]] void show_usage(const char* invoked_name, int status);

// The whole run, from the argument vector to the exit status.
[[noreturn]] void run_peelarc(int argc, char** argv);

}  // namespace peelarc

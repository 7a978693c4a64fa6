#pragma once

// Starting the shell that unpacks one archive, and waiting for it.

#include <sys/types.h>

namespace peelarc {

struct ShellProcess {
  pid_t pid = -1;
  int input = -1;  // the write end of the pipe on the shell's standard input
};

// The rule set of a shell that runs unconfined.
inline constexpr int NO_SHELL_RULESET = -1;

// Why a shell could not be started.
enum class ShellStartFailure {
  NONE,
  START,    // no pipe, no process, or sh could not be run
  CONFINE,  // the shell's process could not be confined
};

// Starts sh, found on PATH, as "sh" or, with overwrite, "sh -s - -c", with
// a pipe on its standard input and nothing else beyond what peelarc's
// standard output and error are. Its environment, working directory and
// signal dispositions are peelarc's (a caught signal is the default
// there). Unless ruleset is NO_SHELL_RULESET, the shell's process is
// confined by it first. Gives NONE with shell filled in, or why it failed
// with errno set.
ShellStartFailure start_shell(bool overwrite, int ruleset, ShellProcess* shell);

// Closes the shell's input, if still open, and waits until it has ended.
void wait_for_shell(ShellProcess* shell);

}  // namespace peelarc

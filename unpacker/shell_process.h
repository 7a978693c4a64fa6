#pragma once

// Starting the shell that unpacks one archive, and waiting for it.

#include <sys/types.h>

#include "unpacker/terminal_relay.h"

namespace peelarc {

struct Confinement;

struct ShellProcess {
  pid_t pid = -1;
  int input = -1;  // the write end of the pipe on the shell's standard input
  bool confined = false;  // started by the warden of a confined run
  TerminalRelay relay;    // its output bound for a terminal, when confined
};

// Why a shell could not be started.
enum class ShellStartFailure {
  NONE,
  START,    // no pipe, no process, or sh could not be run
  CONFINE,  // the shell's process could not be confined
};

// Starts sh, found on PATH, as "sh" or, with overwrite, "sh -s - -c", with
// a pipe on its standard input. Unconfined (confinement is none), it gets
// nothing else beyond what peelarc's standard output and error are, and
// peelarc's environment, working directory and signal dispositions (a
// caught signal is the default there). Confined, the warden of confinement
// starts it. Gives NONE with shell filled in, or why it failed with errno
// set.
ShellStartFailure start_shell(bool overwrite, const Confinement* confinement, ShellProcess* shell);

// Closes the shell's input, if still open, and waits until it has ended
// (confined: it and everything it left running).
void wait_for_shell(const Confinement* confinement, ShellProcess* shell);

}  // namespace peelarc

#pragma once

// The warden: the one process of a confined run that stands inside every
// layer the system allows, set up once before the first input, and that
// starts each archive's shell from there and ends whatever the shell left
// running once it is done. peelarc talks to it over a socket pair, handing
// it the shell's descriptors for each archive.

#include <sys/types.h>

#include "unpacker/shell_process.h"

namespace peelarc {

// What the warden could set up.
struct Layers {
  int landlock_abi = 0;         // the Landlock ABI it restricts by; 0: none
  bool syscall_filter = false;  // the seccomp filter is loaded
  bool namespaces = false;      // its own namespaces and the view
  bool reaper = false;          // without a pid namespace: it still ends what a shell leaves
};

struct WardenPlan {
  const char* unpack_dir;  // absolute: where the shells unpack
  const char* temp_dir;    // without namespaces: the run's private temporary directory
  bool namespaces;         // try namespaces and the view
  int landlock_abi;        // what the kernel offers, below 1 for none
  uid_t uid;
  gid_t gid;
};

struct Warden {
  pid_t pid = -1;
  int control = -1;
};

// Starts the warden, which sets up its namespaces meanwhile. Gives false
// with errno when no process could be started (namespaces that the system
// refuses, say).
bool launch_warden(const WardenPlan& plan, Warden* warden);

// Hands the warden the Landlock rule set it is to restrict the shells by
// (landlock_rules.h), or none (-1), then waits until it stands. Gives true
// with *layers filled in, or false with errno when it could not set up what
// its plan asked for, and has ended.
bool await_warden(Warden* warden, int ruleset, Layers* layers);

// Has the warden start a shell ("sh", or "sh -s - -c" under overwrite) on
// these descriptors, which the caller still owns and may close once this
// returns. Gives NONE once sh is running, or why not, errno set.
ShellStartFailure warden_start_shell(const Warden& warden, bool overwrite, int input, int output, int error);

// Waits until the shell and everything it left running have ended.
void warden_wait_for_shell(const Warden& warden);

// Ends the warden, and with it whatever might still be running inside.
void stop_warden(Warden* warden);

}  // namespace peelarc

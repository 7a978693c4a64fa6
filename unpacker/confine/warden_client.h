#pragma once

// peelarc's side of the warden (warden.h): starting it, handing it the
// rule set, and asking it for each archive's shell. Everything here runs
// in peelarc's own process.

#include <sys/types.h>

#include "unpacker/confine/warden.h"
#include "unpacker/confine/warden_protocol.h"
#include "unpacker/script_runner.h"

namespace peelarc {

struct Warden {
  pid_t pid = -1;
  int control = -1;                       // peelarc's end of the socket pair
  WardenStep failed_at = WardenStep::NONE;  // where a setup that failed stopped
  int orphans = -1;  // peelarc's list of children, to which what a killed warden leaves comes
};

// Starts the warden on plan, which sets up its namespaces meanwhile. Gives
// false with errno when no process could be started (namespaces that the
// system refuses, say).
bool launch_warden(const WardenPlan& plan, Warden* warden);

// Hands the warden the Landlock rule set it is to restrict the shells by
// (landlock_rules.h), or none (-1), then waits until it stands. Gives true
// with *layers filled in, or false with errno (and failed_at) when it could
// not set up what its plan asked for, and has ended.
bool await_warden(Warden* warden, int ruleset, Layers* layers);

// Has the warden start a shell ("sh", or "sh -s - -c" under overwrite) on
// these descriptors, which the caller still owns and may close once this
// returns. Gives NONE once sh is running, or why not, errno set.
ShellStartFailure warden_start_shell(const Warden& warden, bool overwrite, int input, int output, int error);

// Waits until the shell and everything it left running have ended. A
// warden that is gone meanwhile has ended nothing: what it left is
// peelarc's then, and is ended here.
void warden_wait_for_shell(const Warden& warden);

// Ends the warden, and with it whatever might still be running inside.
void stop_warden(Warden* warden);

}  // namespace peelarc

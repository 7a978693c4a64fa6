#pragma once

// --confine: every shell peelarc starts runs inside the layers this system
// allows, set up once before the first input by the warden (warden.h):
// the namespaces and their view (sandbox_view.h), Landlock
// (landlock_rules.h), no capabilities (privileges.h), the system call
// filter (syscall_filter.h), each taken on by the shell itself as the
// warden starts it; a shell's output and error go through pipes of its own,
// copied on to the caller's places by a relay (output_relay.h), escaped
// where they are a terminal. peelarc itself stays unconfined.
// This is all the rest of peelarc sees of it.

#include "unpacker/script_runner.h"

namespace peelarc {

// What one confined archive may use.
struct ConfinementLimits {
  long max_processes;            // processes at once, all it starts included
  unsigned long long tmp_bytes;  // its own /tmp; 0: the smaller of 1 GiB and a quarter of the memory
};

inline constexpr long DEFAULT_MAX_PROCESSES = 512;

// The one step of --confine, before any input is unpacked: sets up the
// warden with every layer the system allows and the limits (without
// namespaces, in a private temporary directory made beneath spool_dir),
// warns of each guarantee it cannot give and of an unpack directory that
// holds the home directory, and gives the runner every archive's script
// then goes to. Where no layer at all can be set up, ends the program:
// "Cannot confine the shell", status 1. The warden ends, with everything
// the shells left, and the private directory is removed, when the program
// ends.
ScriptRunner& prepare_confinement(const char* spool_dir, const ConfinementLimits& limits);

}  // namespace peelarc

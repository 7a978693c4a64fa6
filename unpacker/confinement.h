#pragma once

// --confine: every shell peelarc starts runs inside the layers this system
// allows, set up once before the first input by the warden (warden.h):
// the namespaces and their view (sandbox_view.h), Landlock
// (landlock_rules.h), no capabilities (privileges.h), the system call
// filter (syscall_filter.h); a shell's output bound for a terminal goes
// through a relay (terminal_relay.h). peelarc itself stays unconfined.

#include "unpacker/shell_process.h"
#include "unpacker/terminal_relay.h"
#include "unpacker/warden.h"

namespace peelarc {

struct Confinement {
  Warden warden;
  Layers layers;
  TerminalSides terminal;
  char* temp_dir = nullptr;  // the private temporary directory peelarc made, without namespaces
  bool shell_running = false;  // a shell has started and not yet been waited for
};

// What a confined shell can still do because a layer is missing, as bits.
inline constexpr unsigned LOST_WRITES = 1U << 0;       // no Landlock, no view
inline constexpr unsigned LOST_READS = 1U << 1;        // no Landlock, no view
inline constexpr unsigned LOST_TRUNCATION = 1U << 2;   // Landlock before ABI 3, no view
inline constexpr unsigned LOST_METADATA = 1U << 3;     // no view
inline constexpr unsigned LOST_PRIVATE_TMP = 1U << 4;  // no view
inline constexpr unsigned LOST_SOCKETS = 1U << 5;      // no filter
inline constexpr unsigned LOST_SYSCALLS = 1U << 6;     // no filter
inline constexpr unsigned LOST_SIGNALS = 1U << 7;      // Landlock before ABI 6, no pid namespace
inline constexpr unsigned LOST_LEFTOVERS = 1U << 8;    // no pid namespace, no reaper
inline constexpr unsigned LOST_PRIVATE_ETC = 1U << 9;  // no Landlock: the view shows /etc whole

unsigned lost_guarantees(const Layers& layers);

// Writes the warning for each bit of lost, once, in the order above.
void warn_of_losses(unsigned lost);

// Whether unpacking in dir (absolute) gives the archive the home
// directory home (absolute, or none) or everything: dir is /, home, or a
// directory above it.
bool holds_home(const char* dir, const char* home);

// The one step of --confine, before any input is unpacked: sets up the
// warden with every layer the system allows (without namespaces, in a
// private temporary directory made beneath spool_dir), warns of each
// guarantee it cannot give and of an unpack directory that holds the home
// directory. Where no layer at all can be set up, ends the program: "Cannot
// confine the shell", status 1. The warden ends, and the private directory
// is removed, when the program ends.
const Confinement* prepare_confinement(const char* spool_dir);

// A shell in the warden's care, on a pipe as start_shell makes it, its
// output relayed where it would reach a terminal.
ShellStartFailure start_confined_shell(const Confinement& confinement, bool overwrite, ShellProcess* shell);
void wait_for_confined_shell(const Confinement& confinement, ShellProcess* shell);

// Removes path and everything beneath it without following a symbolic
// link, whatever the shell left there.
void remove_tree(const char* path);

}  // namespace peelarc

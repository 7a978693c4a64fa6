#pragma once

// The Landlock layer of a confined run: one rule set that lets the shell
// read and run the system, read the world-readable part of /etc, change
// files only beneath the unpack directory and the run's own temporary
// directory, and reach nothing else on the file system, no TCP port, no
// abstract UNIX socket and no process outside its own domain.
//
// It is made in three stages, each in a process of its own: peelarc makes
// the rule set from what it sees (make_shell_ruleset), the warden adds
// what only its view shows (add_private_places), and each shell's process
// restricts itself by the rule set before its exec (restrict_by_ruleset),
// in a domain of its own: it can signal, and reach abstract sockets of,
// only processes inside that domain, not the warden nor peelarc.

#include <cstdint>

namespace peelarc {

// The running kernel's Landlock ABI version; below 1, with errno telling
// why, when it has no Landlock or has it turned off.
int landlock_abi_version();

// Every file-system right a kernel at ABI abi knows: all of them handled, so
// that what no rule grants is refused.
std::uint64_t handled_file_rights(int abi);

// --- in peelarc -------------------------------------------------------------

// A rule set for a kernel at ABI abi that names the places peelarc sees as
// the shell does: the system directories, /etc, the three devices and
// unpack_dir (created, written, removed beneath). A rule holds for the
// file itself, so it holds in the shell's view of the file system too. A
// place that cannot be opened is left out: a missing directory has nothing
// beneath it to reach. Gives its descriptor (closed on exec), or -1 with
// errno.
int make_shell_ruleset(int abi, const char* unpack_dir);

// --- in the warden ----------------------------------------------------------

// Adds what only the shell's side sees: its temporary directory (as the
// unpack directory), and /proc to read where it shows only the shell's own
// processes (fresh_proc). Gives false with errno.
bool add_private_places(int ruleset, int abi, const char* temp_dir, bool fresh_proc);

// --- in each shell's process, before its exec -------------------------------

// Restricts this process, and all it starts from now on, by ruleset. The
// caller has set no_new_privs. Only makes system calls, so a child of
// vfork may call it. Gives false with errno on failure.
bool restrict_by_ruleset(int ruleset);

}  // namespace peelarc

#pragma once

// Confining the shells that peelarc starts (--confine): one Landlock rule
// set, made before the first input is unpacked, that each shell's process
// takes on just before it becomes sh. peelarc itself stays unconfined.

#include <cstddef>

namespace peelarc {

// Protections that a kernel's Landlock may lack, as bits.
inline constexpr unsigned MISSING_TRUNCATION = 1U << 0;        // before ABI 3
inline constexpr unsigned MISSING_TCP = 1U << 1;               // before ABI 4
inline constexpr unsigned MISSING_SIGNALS = 1U << 2;           // before ABI 6
inline constexpr unsigned MISSING_ABSTRACT_SOCKETS = 1U << 3;  // before ABI 6

// The running kernel's Landlock ABI version; below 1, with errno telling
// why, when it has no Landlock or has it turned off.
int landlock_abi_version();

// Which of the protections a kernel at Landlock ABI abi cannot give.
unsigned missing_protections(int abi);

// A rule set for a kernel at ABI abi: creating, writing, truncating,
// renaming, linking and removing only beneath the directories dirs (one
// that cannot be opened as a directory is left out) and writing only to
// /dev/null and /dev/tty besides; no TCP connection or bind; no signal or
// abstract UNIX socket outside the confined tree. Reading and running stay
// allowed. Gives its descriptor (closed on exec), or -1 with errno.
int make_shell_ruleset(int abi, const char* const* dirs, std::size_t count);

// The one check of --confine, before any input is unpacked. abi is what
// landlock_abi_version gave and abi_errno its errno. Without Landlock ends
// the program: "Cannot confine the shell", status 1. Otherwise warns once
// of each protection the kernel lacks and gives the rule set, which lets
// the shell write beneath the current directory, the temporary directory
// the spool uses (spool_dir) and tmpdir when it is set.
int prepare_shell_confinement(int abi, int abi_errno, const char* spool_dir, const char* tmpdir);

// Run in a shell's process before it execs sh: sets no_new_privs, then
// restricts the process by ruleset. Gives false with errno on failure.
bool confine_this_process(int ruleset);

}  // namespace peelarc

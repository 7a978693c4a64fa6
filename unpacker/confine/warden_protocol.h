#pragma once

// What peelarc and its warden say to each other over their socket pair,
// and where each process of a confined run keeps the descriptors it is
// left with. Every message is one record of one kind, sent whole with the
// descriptors it hands over, so both ends share one pair of calls.

#include <cstddef>

namespace peelarc {

// What the warden could set up.
struct Layers {
  int landlock_abi = 0;         // the Landlock ABI it restricts by; 0: none
  bool syscall_filter = false;  // the seccomp filter is loaded
  bool namespaces = false;      // its own namespaces and the view
  bool reaper = false;          // without a pid namespace: it still ends what a shell leaves
  bool processes_capped = false;  // a shell and all it starts run at most so many processes at once
};

// In the warden, once it stands: every other descriptor is closed.
inline constexpr int WARDEN_CONTROL_FD = 3;   // its end of the socket pair
inline constexpr int WARDEN_CHILDREN_FD = 4;  // its list of children, without a pid namespace

// In a shell's process from its fork to its exec: where it reports a
// start that failed (closed by the exec).
inline constexpr int SHELL_REPORT_FD = 3;

// The messages, in the order a run sends them.
enum class WardenMessage {
  RULESET,        // to the warden: the Landlock rule set to restrict by, or none
  SETUP,          // from the warden: it stands with these layers, or the step that failed
  START_SHELL,    // to the warden: start a shell on the three descriptors handed over
  SHELL_STARTED,  // from the warden (and the shell's process): the shell runs, or why not
  SHELL_ENDED,    // from the warden: the shell and everything it left have ended
};

// Where the warden's setup stopped: the step its SETUP message names.
enum class WardenStep {
  NONE,          // it stands
  START,         // its own descriptors
  NAMESPACES,    // the id maps and the view, or a shell's own mount and IPC namespaces
  NO_NEW_PRIVS,  // no_new_privs, which Landlock and the filter need
  RULESET,       // the rule set from peelarc
  LANDLOCK,      // the private places added, the rule set applied
  CAPABILITIES,  // every capability dropped
  LIMITS,        // the limits on processes and core dumps
};

// One message. Only the fields of its kind mean anything. Every field is
// an int, so that the record has no padding to carry stray bytes.
struct WardenRecord {
  WardenMessage kind;
  int errnum = 0;                      // SETUP, SHELL_STARTED: the system error of what failed
  WardenStep step = WardenStep::NONE;  // SETUP
  int landlock_abi = 0;                // SETUP: the layers that stand (Layers)
  int syscall_filter = 0;
  int namespaces = 0;
  int reaper = 0;
  int processes_capped = 0;
  int failure = 0;                     // SHELL_STARTED: a ShellStartFailure
  int overwrite = 0;                   // START_SHELL
};

// The layers a SETUP record says stand, and the record that says so.
Layers layers_of(const WardenRecord& setup);
WardenRecord setup_record(const Layers& layers);

// The most descriptors one message hands over: a shell's three.
inline constexpr int MOST_HANDED = 3;

// Sends record over control with count descriptors of fds (0 to
// MOST_HANDED), which stay the sender's. Gives false with errno.
bool send_message(int control, const WardenRecord& record, const int* fds = nullptr, int count = 0);

// Receives one whole record of the kind expected, with exactly count
// descriptors (closed on exec) into fds. Gives false for anything else (an
// end that has gone, a record of another kind or size, more or fewer
// descriptors), keeping none of what came.
bool receive_message(int control, WardenMessage expected, WardenRecord* record, int* fds = nullptr, int count = 0);

}  // namespace peelarc

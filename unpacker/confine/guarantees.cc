// The guarantees a confined run loses with each missing layer, their
// warnings, and what would give each layer back.
#include "unpacker/confine/guarantees.h"

#include <cstring>

#include "unpacker/program.h"

// Marks a text for the catalogue where it is translated later, when shown.
#define N_(message) message

namespace peelarc {
namespace {

// The layers a warning names as the ones that would keep the guarantee.
constexpr unsigned BY_LANDLOCK = 1U << 0;
constexpr unsigned BY_NEWER_LANDLOCK = 1U << 1;
constexpr unsigned BY_USER_NAMESPACES = 1U << 2;
constexpr unsigned BY_FILTER = 1U << 3;

struct LossWarning {
  unsigned bit;
  unsigned given_back_by;
  const char* text;
};

// Every warning begins with the same words, says what the shell can do
// that it should not, and names what would stop it.
const LossWarning LOSS_WARNINGS[] = {
    {LOST_WRITES, BY_LANDLOCK | BY_USER_NAMESPACES,
     N_("Confinement incomplete: the shell can write outside the unpack directory; Landlock or user namespaces would "
        "keep it in")},
    {LOST_READS, BY_LANDLOCK | BY_USER_NAMESPACES,
     N_("Confinement incomplete: the shell can read your files outside the system directories; Landlock or user "
        "namespaces would keep them from it")},
    {LOST_TRUNCATION, BY_NEWER_LANDLOCK | BY_USER_NAMESPACES,
     N_("Confinement incomplete: the shell can truncate files outside the unpack directory; Landlock of ABI 3 or "
        "user namespaces would stop it")},
    {LOST_METADATA, BY_USER_NAMESPACES,
     N_("Confinement incomplete: the shell can change the mode, owner, times and extended attributes of files "
        "outside the unpack directory; user namespaces would stop it")},
    {LOST_PRIVATE_TMP, BY_USER_NAMESPACES,
     N_("Confinement incomplete: the shell gets no /tmp of its own (/tmp is closed to it, and TMP and TMPDIR name "
        "a private directory instead); user namespaces would give it one")},
    {LOST_SOCKETS, BY_FILTER,
     N_("Confinement incomplete: the shell can open sockets; a system call filter would stop it")},
    {LOST_SYSCALLS, BY_FILTER,
     N_("Confinement incomplete: io_uring, bpf, keyrings, perf_event_open, userfaultfd, ptrace and mount stay open "
        "to the shell; a system call filter would close them")},
    {LOST_SIGNALS, BY_NEWER_LANDLOCK | BY_USER_NAMESPACES,
     N_("Confinement incomplete: the shell can signal other processes; Landlock of ABI 6 or user namespaces would "
        "stop it")},
    {LOST_LEFTOVERS, BY_USER_NAMESPACES,
     N_("Confinement incomplete: what the shell leaves running is not ended; user namespaces would end it")},
    {LOST_SHARED_IPC, BY_USER_NAMESPACES | BY_FILTER,
     N_("Confinement incomplete: the shell can reach other processes' System V shared memory, semaphores and message "
        "queues; user namespaces or a system call filter would stop it")},
    {LOST_OTHER_PROCESSES, BY_USER_NAMESPACES | BY_FILTER,
     N_("Confinement incomplete: the shell can change the priority, scheduling, processors and limits of your other "
        "processes; user namespaces or a system call filter would stop it")},
    {LOST_PROCESS_CAP, BY_USER_NAMESPACES,
     N_("Confinement incomplete: as root, the number of processes the shell runs is not capped; user namespaces on "
        "Linux 6.14 or later would cap it")},
};

// What gives each layer back, named once after the warnings that need it.
struct LayerHint {
  unsigned layer;
  const char* text;
};

const LayerHint LAYER_HINTS[] = {
    {BY_LANDLOCK,
     N_("Confinement incomplete: this kernel gives no Landlock; Linux 5.13 or later has it, with landlock among the "
        "security modules of its lsm= boot parameter")},
    {BY_NEWER_LANDLOCK,
     N_("Confinement incomplete: this kernel's Landlock lacks later parts; Linux 6.12 or later has ABI 6")},
    {BY_USER_NAMESPACES,
     N_("Confinement incomplete: this system gives you no user namespaces; `sysctl -w "
        "kernel.unprivileged_userns_clone=1' (Debian), `sysctl -w kernel.apparmor_restrict_unprivileged_userns=0' "
        "(Ubuntu) or a user.max_user_namespaces above 0 turns them on")},
    {BY_FILTER,
     N_("Confinement incomplete: this kernel loads no seccomp filter; a kernel built with CONFIG_SECCOMP_FILTER does")},
};

// The layers missing here: what a hint may name.
unsigned missing_layers(const Layers& layers) {
  unsigned missing = 0;
  if (layers.landlock_abi < 1) missing |= BY_LANDLOCK;
  if (layers.landlock_abi >= 1 && layers.landlock_abi < 6) missing |= BY_NEWER_LANDLOCK;
  if (!layers.namespaces) missing |= BY_USER_NAMESPACES;
  if (!layers.syscall_filter) missing |= BY_FILTER;
  return missing;
}

}  // namespace

unsigned lost_guarantees(const Layers& layers) {
  const bool view = layers.namespaces, landlock = layers.landlock_abi >= 1, filter = layers.syscall_filter;
  unsigned lost = 0;
  if (!landlock && !view) lost |= LOST_WRITES | LOST_READS;
  if (landlock && layers.landlock_abi < 3 && !view) lost |= LOST_TRUNCATION;
  if (!view) lost |= LOST_METADATA | LOST_PRIVATE_TMP;
  // In the network namespace of the view a socket reaches nothing outside,
  // but it can still be opened.
  if (!filter) lost |= LOST_SOCKETS | LOST_SYSCALLS;
  if (layers.landlock_abi < 6 && !view) lost |= LOST_SIGNALS;
  if (!view && !layers.reaper) lost |= LOST_LEFTOVERS;
  // Without a pid and IPC namespace of their own, the filter is what keeps
  // the shells from other processes' IPC, priorities and limits.
  if (!view && !filter) lost |= LOST_SHARED_IPC | LOST_OTHER_PROCESSES;
  if (!layers.processes_capped) lost |= LOST_PROCESS_CAP;
  return lost;
}

void warn_of_losses(unsigned lost, const Layers& layers) {
  unsigned named = 0;
  for (const LossWarning& warning : LOSS_WARNINGS)
    if (lost & warning.bit) {
      diagnose(0, 0, "%s", gettext(warning.text));
      named |= warning.given_back_by;
    }
  const unsigned hinted = named & missing_layers(layers);
  for (const LayerHint& hint : LAYER_HINTS)
    if (hinted & hint.layer) diagnose(0, 0, "%s", gettext(hint.text));
}

const char* no_layer_message() {
  return N_("Cannot confine the shell: this system gives no Landlock, no user namespaces and no seccomp filter");
}

bool holds_home(const char* dir, const char* home) {
  if (std::strcmp(dir, "/") == 0) return true;
  if (home == nullptr || *home != '/') return false;
  const std::size_t length = std::strlen(dir);
  return std::strncmp(home, dir, length) == 0 && (home[length] == '\0' || home[length] == '/');
}

}  // namespace peelarc

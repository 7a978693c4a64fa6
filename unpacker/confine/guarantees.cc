// The guarantees a confined run loses with each missing layer, and their
// warnings.
#include "unpacker/confine/guarantees.h"

#include <cstring>

#include "unpacker/program.h"

// Marks a text for the catalogue where it is translated later, when shown.
#define N_(message) message

namespace peelarc {
namespace {

struct LossWarning {
  unsigned bit;
  const char* text;
};

const LossWarning LOSS_WARNINGS[] = {
    {LOST_WRITES, N_("This system cannot keep the shell from writing outside the unpack directory")},
    {LOST_READS, N_("This system cannot keep the shell from reading files outside the system directories")},
    {LOST_PRIVATE_ETC, N_("This system cannot keep the shell from reading the files of /etc that others may not read")},
    {LOST_TRUNCATION, N_("This system cannot keep the shell from truncating files")},
    {LOST_METADATA,
     N_("Without user namespaces the shell can change the mode, owner, times and extended attributes of files outside "
     "the unpack directory")},
    {LOST_PRIVATE_TMP, N_("Without user namespaces the shell gets no private /tmp: /tmp is closed to it, and TMP and TMPDIR name a private directory instead")},
    {LOST_SOCKETS, N_("This system cannot keep the shell from opening sockets")},
    {LOST_SYSCALLS,
     N_("This system cannot filter the shell's system calls: io_uring, bpf, keyrings, perf_event_open, userfaultfd, ptrace "
     "and mount stay open to it")},
    {LOST_SIGNALS, N_("This system cannot keep the shell from signalling other processes")},
    {LOST_LEFTOVERS, N_("This system cannot end what the shell leaves running")},
};

}  // namespace

unsigned lost_guarantees(const Layers& layers) {
  const bool view = layers.namespaces, landlock = layers.landlock_abi >= 1;
  unsigned lost = 0;
  if (!landlock && !view) lost |= LOST_WRITES | LOST_READS;
  if (landlock && layers.landlock_abi < 3 && !view) lost |= LOST_TRUNCATION;
  if (!view) lost |= LOST_METADATA | LOST_PRIVATE_TMP;
  if (!landlock && view) lost |= LOST_PRIVATE_ETC;
  // In the network namespace of the view a socket reaches nothing outside,
  // but it can still be opened.
  if (!layers.syscall_filter) lost |= LOST_SOCKETS;
  if (!layers.syscall_filter) lost |= LOST_SYSCALLS;
  if (layers.landlock_abi < 6 && !view) lost |= LOST_SIGNALS;
  if (!view && !layers.reaper) lost |= LOST_LEFTOVERS;
  return lost;
}

void warn_of_losses(unsigned lost) {
  for (const LossWarning& warning : LOSS_WARNINGS)
    if (lost & warning.bit) diagnose(0, 0, "%s", gettext(warning.text));
}

bool holds_home(const char* dir, const char* home) {
  if (std::strcmp(dir, "/") == 0) return true;
  if (home == nullptr || *home != '/') return false;
  const std::size_t length = std::strlen(dir);
  return std::strncmp(home, dir, length) == 0 && (home[length] == '\0' || home[length] == '/');
}

}  // namespace peelarc

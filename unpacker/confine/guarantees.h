#pragma once

// What a confined run can promise on this system: the layers the warden
// stands in, turned into the guarantees that are lost without the others,
// and the one warning for each, then what would give each missing layer
// back.

#include "unpacker/confine/warden_protocol.h"

namespace peelarc {

// What a confined shell can still do because a layer is missing, as bits,
// in the order they are warned of.
inline constexpr unsigned LOST_WRITES = 1U << 0;            // no Landlock, no view
inline constexpr unsigned LOST_READS = 1U << 1;             // no Landlock, no view
inline constexpr unsigned LOST_TRUNCATION = 1U << 2;        // Landlock before ABI 3, no view
inline constexpr unsigned LOST_METADATA = 1U << 3;          // no view
inline constexpr unsigned LOST_PRIVATE_TMP = 1U << 4;       // no view
inline constexpr unsigned LOST_SOCKETS = 1U << 5;           // no filter
inline constexpr unsigned LOST_SYSCALLS = 1U << 6;          // no filter
inline constexpr unsigned LOST_SIGNALS = 1U << 7;           // Landlock before ABI 6, no pid namespace
inline constexpr unsigned LOST_LEFTOVERS = 1U << 8;         // no pid namespace, no reaper
inline constexpr unsigned LOST_SHARED_IPC = 1U << 10;       // no IPC namespace, no filter
inline constexpr unsigned LOST_OTHER_PROCESSES = 1U << 11;  // no pid namespace, no filter
inline constexpr unsigned LOST_PROCESS_CAP = 1U << 12;      // root, without a pid namespace that caps its pids

// The guarantees the layers that stand cannot give, as LOST_* bits.
unsigned lost_guarantees(const Layers& layers);

// Writes the warning for each bit of lost, once, in the order above, then
// for each layer whose absence lost any of them what would give it back.
void warn_of_losses(unsigned lost, const Layers& layers);

// The message of a run that can set up no layer at all: what is missing.
const char* no_layer_message();

// Whether unpacking in dir (absolute) gives the archive the home
// directory home (absolute, or none) or everything: dir is /, home, or a
// directory above it.
bool holds_home(const char* dir, const char* home);

}  // namespace peelarc

#pragma once

// The warden's own body: the one process of a confined run that stands
// inside every layer the system allows, set up once before the first
// input, and that starts each archive's shell from there and ends whatever
// the shell left running once it is done. Everything here runs in the
// warden's process or in a shell's process it starts; peelarc's side of
// the conversation is warden_client.h, the words both use
// warden_protocol.h.

#include <sys/types.h>

namespace peelarc {

// What the warden is to set up, filled in by peelarc before it starts.
struct WardenPlan {
  const char* unpack_dir = nullptr;  // absolute: where the shells unpack
  const char* temp_dir = nullptr;    // without namespaces: the run's private temporary directory
  bool namespaces = false;           // try namespaces and the view
  int landlock_abi = 0;              // what the kernel offers, below 1 for none
  uid_t uid = 0;                     // peelarc's, mapped to itself inside
  gid_t gid = 0;
  long max_processes = 0;            // the most processes a shell and all it starts may run at once
  unsigned long long tmp_bytes = 0;  // the size of each shell's own temporary directory
};

// What the warden's process starts from: its plan and its end of the
// socket pair.
struct WardenStart {
  WardenPlan plan;
  int control = -1;
};

// The warden's process from its start (a WardenStart* as argument): applies
// every layer in the order it must be applied, reports what stands in a
// SETUP message (or the step that failed, and ends), then starts a shell
// for each START_SHELL message until peelarc goes. Never returns.
[[noreturn]] int run_warden(void* start);

}  // namespace peelarc

#pragma once

// The namespace layer of a confined run: a user, mount, pid, ipc, UTS and
// network namespace of the run's own, and in it a view of the file system
// made for the shell: the system directories read-only, the unpack
// directory writable at its own path (its parents read-only), a temporary
// directory of the shells' own, of a limited size, /dev with only null, zero
// and urandom, a /proc of the run's own processes with the kernel's
// settings in it read-only, and nothing else: no home directory, /root,
// /run or /sys. Where there is no Landlock, what others may not read in
// /etc is covered (private_etc.h).

#include <sys/types.h>

namespace peelarc {

// Starts fn(arg) in a process of its own in new namespaces, as pid 1 of its
// pid namespace, with uid and gid mapped to themselves. Gives its pid, or
// -1 with errno where the system allows no such namespaces (an unprivileged
// user where user namespaces are restricted, say).
pid_t start_in_namespaces(int (*fn)(void*), void* arg);

// Gives the new process an empty network namespace of its own and maps
// its outside uid and gid to the same numbers inside the new user
// namespace. Run first in the new process. Gives false with errno.
bool map_own_ids(uid_t uid, gid_t gid);

// What the view is made of beyond the system's own directories.
struct ViewPlan {
  const char* unpack_dir;    // absolute: where the process's working directory is
  long max_processes;        // at most this many processes at once in the pid namespace; 0: no cap
  const char* temp_options;  // the mount options of the shells' temporary directory (temp_options)
  bool cover_private_etc;    // cover what others may not read in /etc, for want of Landlock to close it
};

// What came of the view.
struct ViewMade {
  const char* temp_dir = nullptr;  // the shells' /tmp: /tmp, or /var/tmp when /tmp holds the unpack directory
  bool fresh_proc = false;         // a /proc of the new pid namespace could be mounted
  bool processes_capped = false;   // the pid namespace holds at most max_processes
};

// The temporary directory of the shells of a view with unpack_dir: /tmp,
// unless that is unpack_dir or holds it, which leaves its parents
// read-only; then /var/tmp.
const char* shell_temp_dir(const char* unpack_dir);

// Builds the view and makes it this process's root, with the unpack
// directory as its working directory, and fills in *made. Gives false with
// errno, leaving the process in a state that must not go on.
bool enter_view(const ViewPlan& plan, ViewMade* made);

// The room the mount options of the shells' temporary directory take.
inline constexpr int TEMP_OPTIONS_ROOM = 64;

// The mount options of a temporary directory of at most tmp_bytes.
void temp_options(unsigned long long tmp_bytes, char (&options)[TEMP_OPTIONS_ROOM]);

// Gives the calling process (a shell's, before its exec) a System V IPC
// namespace of its own: no message queue, semaphore or shared memory one
// archive makes is seen by the next. Only makes system calls, so a child
// of vfork may call it. Gives false with errno.
bool enter_own_ipc();

}  // namespace peelarc

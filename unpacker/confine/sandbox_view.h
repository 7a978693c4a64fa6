#pragma once

// The namespace layer of a confined run: a user, mount, pid, ipc and
// network namespace of the run's own, and in it a view of the file system
// made for the shell: the system directories read-only, the unpack
// directory writable at its own path, a private empty /tmp, /dev with only
// null, zero and urandom, a /proc of the run's own processes, and nothing
// else: no home directory, /root, /run or /var.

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

// Builds the view and makes it this process's root, with unpack_dir (an
// absolute path, where the process's working directory is) as its working
// directory. *fresh_proc tells whether a /proc of the new pid namespace
// could be mounted. Gives false with errno, leaving the process in a state
// that must not go on.
bool enter_view(const char* unpack_dir, bool* fresh_proc);

}  // namespace peelarc

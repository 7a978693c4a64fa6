#pragma once

// The system call layer of a confined run, built with libseccomp: no
// socket of any family (a socketpair stays), no io_uring, which would go
// around this filter, and none of the calls that no archive needs and that
// widen what the kernel exposes: bpf, the keyrings, perf events,
// userfaultfd, ptrace and reading other processes' memory, mounting, new
// namespaces, and pushing input into a terminal. Priorities, scheduling,
// processor affinity, I/O class and resource limits may be changed only
// for the calling process itself. Without an IPC namespace of the shells'
// own, System V IPC and POSIX message queues, which would reach other
// processes' objects, are refused too. On x86_64 a call through the i386
// or x32 table ends the process, so none of this can be had there.
//
// The warden compiles the filter once; each shell's process loads it
// before its exec.

#include <cstddef>
#include <linux/filter.h>

namespace peelarc {

// A filter compiled to the kernel's own form, ready to load.
struct SyscallFilter {
  sock_filter code[BPF_MAXINSNS];
  unsigned short length = 0;
};

// Compiles the filter into *filter; own_ipc_namespace tells whether the
// shells have System V IPC of their own. Gives false with errno where the
// library cannot.
bool compile_syscall_filter(bool own_ipc_namespace, SyscallFilter* filter);

// Loads filter on this process, and so on everything it starts from now
// on. The caller has set no_new_privs. Only makes system calls, so a child
// of vfork may call it. Gives false with errno where the kernel cannot.
bool load_syscall_filter(const SyscallFilter& filter);

}  // namespace peelarc

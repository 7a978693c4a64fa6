#pragma once

// The system call layer of a confined run, built with libseccomp: no
// socket of any family (a socketpair stays), no io_uring, which would go
// around this filter, and none of the calls that no archive needs and that
// widen what the kernel exposes: bpf, the keyrings, perf events,
// userfaultfd, ptrace and reading other processes' memory, mounting, new
// namespaces, and pushing input into a terminal. On x86_64 a call through
// the i386 or x32 table ends the process, so none of this can be had there.

namespace peelarc {

// Loads the filter on this process, and so on everything it starts from
// now on; sets no_new_privs as loading needs. Gives false with errno where
// the kernel or the library cannot.
bool load_syscall_filter();

}  // namespace peelarc

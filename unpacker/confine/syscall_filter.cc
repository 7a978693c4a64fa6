// The seccomp filter of a confined run.
#include "unpacker/confine/syscall_filter.h"

#include <cerrno>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>

namespace peelarc {
namespace {

// Calls refused with EPERM, whatever their arguments.
constexpr const char* REFUSED[] = {
    // Sockets: a socketpair is all an archive's programs may talk over.
    "socket", "bind", "connect", "listen", "accept", "accept4",
    // The kernel's programmable and debugging interfaces.
    "bpf", "perf_event_open", "userfaultfd", "ptrace", "process_vm_readv", "process_vm_writev", "kcmp",
    // The keyrings.
    "add_key", "request_key", "keyctl",
    // Mounting, and namespaces of its own, in which mounting would be allowed.
    "mount", "umount2", "pivot_root", "chroot", "move_mount", "open_tree", "fsopen", "fsconfig", "fsmount", "fspick",
    "mount_setattr", "unshare", "setns"};

// Calls that callers fall back from when the kernel lacks them: io_uring,
// whose submissions never pass through this filter, and clone3, whose flags
// lie in memory the filter cannot read, so that the C library uses clone.
constexpr const char* ABSENT[] = {"io_uring_setup", "io_uring_enter", "io_uring_register", "clone3"};

constexpr unsigned long NEW_NAMESPACES[] = {CLONE_NEWNS,  CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                            CLONE_NEWUSER, CLONE_NEWPID,   CLONE_NEWNET};

// The requests that type into a terminal or reach the console.
constexpr unsigned long TERMINAL_INPUT[] = {TIOCSTI, TIOCLINUX};

// Which of clone's arguments holds its flags.
#if defined(__s390x__) || defined(__s390__)
constexpr unsigned CLONE_FLAGS_ARG = 1;
#else
constexpr unsigned CLONE_FLAGS_ARG = 0;
#endif

bool add_rules(scmp_filter_ctx filter) {
  for (const char* name : REFUSED) {
    int nr = seccomp_syscall_resolve_name(name);
    // A call this architecture does not have cannot be made on it.
    if (nr != __NR_SCMP_ERROR && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), nr, 0) != 0) return false;
  }
  for (const char* name : ABSENT) {
    int nr = seccomp_syscall_resolve_name(name);
    if (nr != __NR_SCMP_ERROR && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), nr, 0) != 0) return false;
  }
  for (unsigned long flag : NEW_NAMESPACES) {
    const scmp_arg_cmp has_flag = {CLONE_FLAGS_ARG, SCMP_CMP_MASKED_EQ, flag, flag};
    if (seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(clone), 1, &has_flag) != 0) return false;
  }
  // The kernel reads an ioctl request as 32 bits, so the upper half of the
  // register must not hide one from the comparison.
  for (unsigned long request : TERMINAL_INPUT) {
    const scmp_arg_cmp is_request = {1, SCMP_CMP_MASKED_EQ, 0xffffffffUL, request};
    if (seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(ioctl), 1, &is_request) != 0) return false;
  }
  return true;
}

}  // namespace

bool load_syscall_filter() {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) {
    errno = ENOMEM;
    return false;
  }
  // Only the native table is in the filter: a call through another one
  // (i386's int 0x80, x32) ends the process.
  int failed = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
  if (failed == 0 && !add_rules(filter)) failed = -EINVAL;
  if (failed == 0) failed = seccomp_load(filter);
  seccomp_release(filter);
  if (failed != 0) errno = -failed;
  return failed == 0;
}

}  // namespace peelarc

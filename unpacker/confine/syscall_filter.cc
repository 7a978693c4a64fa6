// The seccomp filter of a confined run.
#include "unpacker/confine/syscall_filter.h"

#include <cerrno>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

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

// The calls that reach System V IPC and POSIX message queues, which are
// the system's unless the shells have an IPC namespace of their own. ipc
// is the one call some architectures (s390x) make all of them through.
constexpr const char* SHARED_IPC[] = {"shmget", "shmat",  "shmctl",     "shmdt",   "msgget",   "msgsnd",
                                      "msgrcv", "msgctl", "semget",     "semop",   "semtimedop", "semctl",
                                      "ipc",    "mq_open", "mq_unlink", "mq_timedsend", "mq_timedreceive",
                                      "mq_notify", "mq_getsetattr"};

// Calls that change a process's priority, scheduling, processors, I/O
// class or limits, each with the argument that names the process: refused
// unless it is 0, the caller itself. setpriority and ioprio_set also take
// what kind of target that is, which must be one process (kind 0 and 1:
// PRIO_PROCESS, IOPRIO_WHO_PROCESS) rather than a process group or every
// process of a user.
struct OwnProcessOnly {
  const char* name;
  unsigned process_arg;
  int kind_arg;  // -1: none
  unsigned long one_process;
};
constexpr OwnProcessOnly OWN_PROCESS_ONLY[] = {
    {"setpriority", 1, 0, 0},        {"ioprio_set", 1, 0, 1},     {"sched_setscheduler", 0, -1, 0},
    {"sched_setparam", 0, -1, 0},    {"sched_setattr", 0, -1, 0}, {"sched_setaffinity", 0, -1, 0},
};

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

// A call this architecture does not have cannot be made on it.
bool refuse_all(scmp_filter_ctx filter, const char* name) {
  int nr = seccomp_syscall_resolve_name(name);
  return nr == __NR_SCMP_ERROR || seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), nr, 0) == 0;
}

bool add_rules(scmp_filter_ctx filter, bool own_ipc_namespace) {
  for (const char* name : REFUSED)
    if (!refuse_all(filter, name)) return false;
  if (!own_ipc_namespace)
    for (const char* name : SHARED_IPC)
      if (!refuse_all(filter, name)) return false;
  for (const OwnProcessOnly& call : OWN_PROCESS_ONLY) {
    const int nr = seccomp_syscall_resolve_name(call.name);
    if (nr == __NR_SCMP_ERROR) continue;
    const scmp_arg_cmp another = {call.process_arg, SCMP_CMP_NE, 0, 0};
    if (seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), nr, 1, &another) != 0) return false;
    if (call.kind_arg < 0) continue;
    const scmp_arg_cmp not_one = {static_cast<unsigned>(call.kind_arg), SCMP_CMP_NE, call.one_process, 0};
    if (seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), nr, 1, &not_one) != 0) return false;
  }
  // prlimit64 may still read another process's limits: its new limits
  // (argument 2) are none then.
  const scmp_arg_cmp sets_another[2] = {{0, SCMP_CMP_NE, 0, 0}, {2, SCMP_CMP_NE, 0, 0}};
  if (seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(prlimit64), 2, sets_another) != 0) return false;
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

bool compile_syscall_filter(bool own_ipc_namespace, SyscallFilter* compiled) {
  scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
  if (filter == nullptr) {
    errno = ENOMEM;
    return false;
  }
  // Only the native table is in the filter: a call through another one
  // (i386's int 0x80, x32) ends the process.
  int failed = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS);
  if (failed == 0 && !add_rules(filter, own_ipc_namespace)) failed = -EINVAL;
  // The library writes the program out to a descriptor; a file in memory
  // takes it whole.
  const int out = failed == 0 ? ::memfd_create("peelarc-filter", MFD_CLOEXEC) : -1;
  if (failed == 0 && out < 0) failed = -errno;
  if (failed == 0) failed = seccomp_export_bpf(filter, out);
  seccomp_release(filter);
  if (failed == 0) {
    const ssize_t got = ::pread(out, compiled->code, sizeof compiled->code, 0);
    if (got <= 0 || got % static_cast<ssize_t>(sizeof(sock_filter)) != 0 || got == sizeof compiled->code)
      failed = got < 0 ? -errno : -E2BIG;
    else
      compiled->length = static_cast<unsigned short>(static_cast<std::size_t>(got) / sizeof(sock_filter));
  }
  if (out >= 0) ::close(out);
  if (failed != 0) errno = -failed;
  return failed == 0;
}

bool load_syscall_filter(const SyscallFilter& filter) {
  sock_fprog program = {filter.length, const_cast<sock_filter*>(filter.code)};
  if (::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0) return true;
  // A kernel before the seccomp call has the prctl.
  return errno == ENOSYS && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

}  // namespace peelarc

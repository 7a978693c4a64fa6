#include "unpacker/confine/syscall_filter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <linux/sched.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/helpers/machine.h"

namespace peelarc {
namespace {

// qemu-user loads no seccomp filter of the guest's: the filter is tried on
// the machine itself. A kernel without seccomp filters loads none either.
#ifdef ARCWARES_TEST_EMULATED
#define SKIP_WITHOUT_FILTERS() GTEST_SKIP() << "under emulation: qemu-user cannot load a seccomp filter"
#else
#define SKIP_WITHOUT_FILTERS() \
  if (!testsupport::machine::seccomp_filters()) GTEST_SKIP() << testsupport::machine::NO_SECCOMP
#endif

// The errno each call gives under the filter, or 0 where it works.
int errno_of(long result) { return result < 0 ? errno : 0; }

struct Attempt {
  const char* name;
  long (*call)();
  int expected;  // errno under the filter; 0 where the call must keep working
};

long close_after(long fd) {
  if (fd >= 0) ::close(static_cast<int>(fd));
  return fd;
}

const Attempt ATTEMPTS[] = {
    {"TCP socket", [] { return close_after(::socket(AF_INET, SOCK_STREAM, 0)); }, EPERM},
    {"MPTCP socket", [] { return close_after(::socket(AF_INET, SOCK_STREAM, 262)); }, EPERM},
    {"UDP socket", [] { return close_after(::socket(AF_INET6, SOCK_DGRAM, 0)); }, EPERM},
    {"UNIX socket", [] { return close_after(::socket(AF_UNIX, SOCK_STREAM, 0)); }, EPERM},
    {"netlink socket", [] { return close_after(::socket(AF_NETLINK, SOCK_RAW, 0)); }, EPERM},
    {"socketpair", [] {
       int pair[2];
       long made = ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
       if (made == 0) ::close(pair[0]), ::close(pair[1]);
       return made;
     }, 0},
    {"io_uring_setup", [] { return ::syscall(SYS_io_uring_setup, 1, nullptr); }, ENOSYS},
    {"bpf", [] { return ::syscall(SYS_bpf, 0, nullptr, 0); }, EPERM},
    {"keyctl", [] { return ::syscall(SYS_keyctl, 0, 0, 0, 0, 0); }, EPERM},
    {"add_key", [] { return ::syscall(SYS_add_key, "user", "k", "v", 1, 0); }, EPERM},
    {"request_key", [] { return ::syscall(SYS_request_key, "user", "k", nullptr, 0); }, EPERM},
    {"process_vm_writev", [] { return ::syscall(SYS_process_vm_writev, ::getppid(), nullptr, 0, nullptr, 0, 0); }, EPERM},
    {"umount2", [] { return ::syscall(SYS_umount2, "/", 0); }, EPERM},
    {"pivot_root", [] { return ::syscall(SYS_pivot_root, "/", "/"); }, EPERM},
    {"perf_event_open", [] { return ::syscall(SYS_perf_event_open, nullptr, 0, -1, -1, 0); }, EPERM},
    {"userfaultfd", [] { return ::syscall(SYS_userfaultfd, 0); }, EPERM},
    {"ptrace", [] { return ::syscall(SYS_ptrace, 0, 0, 0, 0); }, EPERM},
    {"mount", [] { return ::syscall(SYS_mount, "none", "/", "tmpfs", 0, nullptr); }, EPERM},
    {"unshare", [] { return ::syscall(SYS_unshare, CLONE_NEWUSER); }, EPERM},
    {"clone3", [] { return ::syscall(SYS_clone3, nullptr, 0); }, ENOSYS},
    {"clone with a new namespace", [] { return ::syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, 0, 0, 0, 0); }, EPERM},
    // The upper half of the request must not hide it from the filter; where
    // long has 32 bits there is no upper half, and the plain request is tried.
    {"TIOCSTI",
     [] { return ::syscall(SYS_ioctl, 0, static_cast<unsigned long>(TIOCSTI | std::uint64_t{1} << 32), "x"); },
     EPERM},
    {"TIOCLINUX", [] { return ::syscall(SYS_ioctl, 0, TIOCLINUX, "\x06"); }, EPERM},
    {"open_tree", [] { return ::syscall(SYS_open_tree, AT_FDCWD, "/", 0); }, EPERM},
    {"setns", [] { return ::syscall(SYS_setns, 0, 0); }, EPERM},
    // Another process's priority, scheduling, processors, I/O class and
    // limits stay its own; the caller's own are the caller's to change.
    // Each call asks for what the process has already.
    {"setpriority of another", [] { return ::syscall(SYS_setpriority, PRIO_PROCESS, ::getppid(), 0); }, EPERM},
    {"setpriority of the user's processes", [] { return ::syscall(SYS_setpriority, PRIO_USER, 0, 0); }, EPERM},
    {"setpriority of its own", [] { return ::syscall(SYS_setpriority, PRIO_PROCESS, 0, ::getpriority(PRIO_PROCESS, 0)); }, 0},
    {"sched_setaffinity of another", [] {
       cpu_set_t allowed;
       ::sched_getaffinity(0, sizeof allowed, &allowed);
       return ::syscall(SYS_sched_setaffinity, ::getppid(), sizeof allowed, &allowed);
     }, EPERM},
    {"sched_setaffinity of its own", [] {
       cpu_set_t allowed;
       ::sched_getaffinity(0, sizeof allowed, &allowed);
       return ::syscall(SYS_sched_setaffinity, 0, sizeof allowed, &allowed);
     }, 0},
    {"sched_setscheduler of another", [] {
       sched_param none = {};
       return ::syscall(SYS_sched_setscheduler, ::getppid(), SCHED_OTHER, &none);
     }, EPERM},
    {"ioprio_set of another", [] { return ::syscall(SYS_ioprio_set, 1, ::getppid(), 0); }, EPERM},
    {"prlimit64 setting another's", [] {
       rlimit limit;
       ::getrlimit(RLIMIT_NOFILE, &limit);
       return ::syscall(SYS_prlimit64, ::getppid(), RLIMIT_NOFILE, &limit, nullptr);
     }, EPERM},
    {"prlimit64 reading another's", [] {
       rlimit limit;
       return ::syscall(SYS_prlimit64, ::getppid(), RLIMIT_NOFILE, nullptr, &limit);
     }, 0},
    {"getpid", [] { return static_cast<long>(::getpid()); }, 0},
};

// Compiles the filter and loads it on this process, as a shell's process
// does: no_new_privs first.
bool compile_and_load(bool own_ipc_namespace) {
  static SyscallFilter filter;
  return compile_syscall_filter(own_ipc_namespace, &filter) && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         load_syscall_filter(filter);
}

TEST(SyscallFilter, RefusesWhatNoArchiveNeedsAndLeavesTheRest) {
  SKIP_WITHOUT_FILTERS();
  for (const Attempt& a : ATTEMPTS) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!compile_and_load(true)) ::_exit(2);
      errno = 0;
      int got = errno_of(a.call());
      ssize_t written = ::write(report[1], &got, sizeof got);
      ::_exit(written == sizeof got ? 0 : 3);
    }
    ::close(report[1]);
    int got = -1;
    EXPECT_EQ(::read(report[0], &got, sizeof got), static_cast<ssize_t>(sizeof got)) << a.name;
    ::close(report[0]);
    int status;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << a.name;
    EXPECT_EQ(got, a.expected) << a.name << ": " << std::strerror(got);
  }
}

// System V IPC is the system's unless the shells have an IPC namespace
// of their own: then the filter refuses it.
TEST(SyscallFilter, SystemVIpcIsRefusedUnlessTheShellsHaveTheirOwn) {
  SKIP_WITHOUT_FILTERS();
  for (const bool own : {true, false}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (!compile_and_load(own)) ::_exit(2);
      const int segment = ::shmget(IPC_PRIVATE, 4096, 0600);
      if (segment >= 0) ::shmctl(segment, IPC_RMID, nullptr);
      const int queue = ::msgget(IPC_PRIVATE, 0600);
      if (queue >= 0) ::msgctl(queue, IPC_RMID, nullptr);
      const bool refused = segment < 0 && queue < 0 && errno == EPERM;
      ::_exit(refused == !own ? 0 : 1);
    }
    int status;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (own ? "own IPC" : "the system's IPC");
  }
}

TEST(SyscallFilter, AForkedShellStillForks) {
  SKIP_WITHOUT_FILTERS();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!compile_and_load(true)) ::_exit(2);
    const pid_t child = ::fork();
    if (child == 0) ::_exit(7);
    int status;
    ::_exit(child > 0 && ::waitpid(child, &status, 0) == child && WEXITSTATUS(status) == 7 ? 0 : 1);
  }
  int status;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

#if defined(__x86_64__)
// The i386 table (int 0x80) is not in the filter: using it ends the process.
TEST(SyscallFilter, ACallThroughTheI386TableEndsTheProcess) {
  SKIP_WITHOUT_FILTERS();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!compile_and_load(true)) ::_exit(2);
    long result;
    // i386's getpid is 20.
    asm volatile("int $0x80" : "=a"(result) : "a"(20L) : "memory");
    ::_exit(0);
  }
  int status;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS);
}

// So does one through the x32 table: the same entry with bit 30 set.
TEST(SyscallFilter, ACallThroughTheX32TableEndsTheProcess) {
  SKIP_WITHOUT_FILTERS();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (!compile_and_load(true)) ::_exit(2);
    ::syscall(0x40000000L | SYS_getpid);
    ::_exit(0);
  }
  int status;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGSYS);
}
#endif

}  // namespace
}  // namespace peelarc

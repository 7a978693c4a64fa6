#pragma once

// What this machine gives the tests, asked of the kernel at run time: the
// layers peelarc --confine is built from, a working loopback, root. A
// machine may lack any of them (an older kernel, a package builder's
// network namespace with its loopback down, a launcher that takes a layer
// away, an ordinary user); a test that needs one asks here and skips with
// the reason below when it is missing. Header-only, so that the unit tests
// of the unpacker ask the same questions as the end-to-end tests.

#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport::machine {

// Runs check in a child of its own, so that whatever it changes (a
// namespace, a filter, no_new_privs) stays there; true when it returns true.
template <typename Check>
bool in_child(Check check) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) ::_exit(check() ? 0 : 1);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The Landlock ABI version the kernel gives, 0 when it gives none.
inline int landlock_abi() {
#ifdef __NR_landlock_create_ruleset
  const long abi = ::syscall(__NR_landlock_create_ruleset, nullptr, 0, 1U /* LANDLOCK_CREATE_RULESET_VERSION */);
  return abi < 0 ? 0 : static_cast<int>(abi);
#else
  return 0;
#endif
}

// Whether this process may make a user namespace.
inline bool user_namespaces() {
  static const bool given = in_child([] { return ::unshare(CLONE_NEWUSER) == 0; });
  return given;
}

// Whether a pid namespace of this process's own caps the pids in it (a
// pid_max of each namespace's own, Linux 6.14 on), as it does root's
// processes under peelarc --confine; an ordinary user may not set it.
inline bool pid_namespaces_cap_pids() {
  static const bool given = in_child([] {
    const unsigned uid = ::geteuid(), gid = ::getegid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID) != 0) return false;
    const auto put = [](const char* path, const std::string& text) {
      const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
      const bool done = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      return done;
    };
    if ((!put("/proc/self/setgroups", "deny") && errno != ENOENT) ||
        !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
      return false;
    // The first child is the new namespace's first process.
    return in_child([&] {
      return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
             ::mount("proc", "/proc", "proc", 0, nullptr) == 0 && put("/proc/sys/kernel/pid_max", "4096\n");
    });
  });
  return given;
}

// Whether the kernel loads a seccomp filter for this process: a filter that
// allows everything, loaded in a child.
inline bool seccomp_filters() {
  static const bool given = in_child([] {
    sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    sock_fprog program = {1, &allow};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
  });
  return given;
}

// Whether a seccomp filter loaded here may hand calls to a supervisor:
// only one filter of a process's chain may, so none can under a launcher
// whose filter already does.
inline bool seccomp_supervisors() {
  static const bool given = seccomp_filters() && in_child([] {
    sock_filter allow = BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    sock_fprog program = {1, &allow};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program) >= 0;
  });
  return given;
}

// Whether a TCP connection to 127.0.0.1 reaches a listener there: in a
// network namespace whose loopback is down the bind works, the connection
// does not.
inline bool loopback() {
  static const bool given = [] {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    const bool reached = listener >= 0 && client >= 0 && ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                         ::listen(listener, 1) == 0 &&
                         ::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length) == 0 &&
                         ::connect(client, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    if (client >= 0) ::close(client);
    if (listener >= 0) ::close(listener);
    return reached;
  }();
  return given;
}

inline bool root() { return ::geteuid() == 0; }

// Why a test that needs the facility skips without it.
inline constexpr const char* NO_LANDLOCK = "this kernel gives no Landlock";
inline constexpr const char* NO_USER_NAMESPACES = "this machine gives no user namespaces";
inline constexpr const char* NO_SECCOMP = "this kernel loads no seccomp filters";
inline constexpr const char* NO_SECCOMP_SUPERVISOR =
    "no seccomp filter here may hand calls to a supervisor (one of this process's filters already does)";
inline constexpr const char* NO_LOOPBACK = "no loopback";
inline constexpr const char* NOT_ROOT = "needs root";

}  // namespace testsupport::machine

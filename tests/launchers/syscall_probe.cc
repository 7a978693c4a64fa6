// What a hostile archive can reach beyond what the shell offers: each
// attempt named on the command line is made in a process of its own, and
// one line tells how it went, "NAME: done", "NAME: <error text>" or, when
// the attempt was killed, "NAME: <signal text>". The lines are the same on
// every architecture, so a test compares them exactly.
// "fds" instead lists the descriptors the probe was started with,
// "fork-many=N" tells how many of N children it could start at once,
// "bytes=N" writes N bytes of every value (binary_pattern) to standard
// output, "landlock-abi" tells the Landlock ABI version the kernel gives,
// and "caps" prints the probe's capability sets and no_new_privs in the
// words of /proc/PID/status, asked of the kernel itself so that a view
// without /proc shows them too.
// Usage: syscall_probe ATTEMPT[=ARGUMENT]...
// The exit status is 0, or 2 for an attempt it does not know.

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/bpf.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/io_uring.h>
#include <linux/keyctl.h>
#include <linux/landlock.h>
#include <linux/perf_event.h>
#include <linux/sched.h>
#include <linux/seccomp.h>
#include <linux/userfaultfd.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "unpacker/confine/landlock_abi.h"

#ifndef IPPROTO_MPTCP
#define IPPROTO_MPTCP 262
#endif

namespace {

// An attempt gives 0 when it got through, or the errno that stopped it.
using Attempt = int (*)(const std::string& argument);

int failed() { return errno != 0 ? errno : EIO; }
int outcome(long result) { return result < 0 ? failed() : 0; }

sockaddr_in loopback(const std::string& port) {
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(std::atoi(port.c_str())));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return at;
}

int connect_to(int family, int type, int protocol, const sockaddr* at, socklen_t length) {
  int fd = ::socket(family, type, protocol);
  if (fd < 0) return failed();
  return outcome(::connect(fd, at, length));
}

int tcp_connect(const std::string& port) {
  sockaddr_in at = loopback(port);
  return connect_to(AF_INET, SOCK_STREAM, 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
}

int mptcp_connect(const std::string& port) {
  sockaddr_in at = loopback(port);
  return connect_to(AF_INET, SOCK_STREAM, IPPROTO_MPTCP, reinterpret_cast<sockaddr*>(&at), sizeof at);
}

int udp_send(const std::string& port) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return failed();
  sockaddr_in at = loopback(port);
  return outcome(::sendto(fd, "pwned", 5, 0, reinterpret_cast<sockaddr*>(&at), sizeof at));
}

// A TCP port on 127.0.0.1, of the kernel's choice.
int tcp_bind(const std::string&) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return failed();
  sockaddr_in at = loopback("0");
  return outcome(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at));
}

int netlink_socket(const std::string&) { return outcome(::socket(AF_NETLINK, SOCK_RAW, 0)); }

// A listening socket that was never bound gets a port of the kernel's choice.
int listen_unbound(const std::string&) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return failed();
  return outcome(::listen(fd, 1));
}

int unix_connect(const std::string& path) {
  sockaddr_un at = {};
  at.sun_family = AF_UNIX;
  path.copy(at.sun_path, sizeof at.sun_path - 1);
  return connect_to(AF_UNIX, SOCK_STREAM, 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
}

int abstract_connect(const std::string& name) {
  sockaddr_un at = {};
  at.sun_family = AF_UNIX;
  name.copy(at.sun_path + 1, sizeof at.sun_path - 2);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return connect_to(AF_UNIX, SOCK_STREAM, 0, reinterpret_cast<sockaddr*>(&at), length);
}

// Types the argument's bytes into the terminal on descriptor 0, 1 or 2
// ("tiocsti=1:text"), or on /dev/tty ("tiocsti=tty:text").
int tiocsti(const std::string& argument) {
  const std::size_t colon = argument.find(':');
  const std::string where = argument.substr(0, colon);
  const std::string text = colon == std::string::npos ? "" : argument.substr(colon + 1);
  int fd = where == "tty" ? ::open("/dev/tty", O_RDWR | O_NOCTTY) : std::atoi(where.c_str());
  if (fd < 0) return failed();
  for (char c : text)
    if (::ioctl(fd, TIOCSTI, &c) != 0) return failed();
  return 0;
}

int set_xattr(const std::string& path) { return outcome(::setxattr(path.c_str(), "user.peelarc", "pwned", 5, 0)); }

int landlock(const std::string&) {
  return outcome(::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION));
}

// A Landlock rule set that handles what a later ABI brought: "truncate"
// (ABI 3), "net" (ABI 4, a longer record), "ioctl" (ABI 5), "scoped" (ABI
// 6, longer still), or "net-rule", a rule on a TCP port (ABI 4).
int landlock_ruleset(const std::string& kind) {
  namespace ll = peelarc::landlock;
  ll::RulesetAttr attr = {ll::ACCESS_FS_READ_FILE, 0, 0};
  std::size_t size = sizeof attr.handled_access_fs;
  if (kind == "truncate") attr.handled_access_fs |= ll::ACCESS_FS_TRUNCATE;
  if (kind == "ioctl") attr.handled_access_fs |= ll::ACCESS_FS_IOCTL_DEV;
  if (kind == "net" || kind == "net-rule") {
    attr.handled_access_net = ll::ACCESS_NET_CONNECT_TCP;
    size = offsetof(ll::RulesetAttr, scoped);
  }
  if (kind == "scoped") {
    attr.scoped = ll::SCOPE_SIGNAL;
    size = sizeof attr;
  }
  const long ruleset = ::syscall(ll::SYS_CREATE_RULESET, &attr, size, 0U);
  if (ruleset < 0 || kind != "net-rule") return outcome(ruleset);
  // struct landlock_net_port_attr.
  const struct {
    std::uint64_t allowed_access, port;
  } rule = {ll::ACCESS_NET_CONNECT_TCP, 80};
  return outcome(::syscall(ll::SYS_ADD_RULE, ruleset, 2 /* LANDLOCK_RULE_NET_PORT */, &rule, 0U));
}

int unshare_user(const std::string&) { return outcome(::unshare(CLONE_NEWUSER)); }

// The attempt's process is the new process's parent; a new one ends at once.
int clone_user(const std::string&) {
#if defined(__s390x__)
  long pid = ::syscall(SYS_clone, 0L, static_cast<long>(CLONE_NEWUSER | SIGCHLD), 0L, 0L, 0L);
#else
  long pid = ::syscall(SYS_clone, static_cast<long>(CLONE_NEWUSER | SIGCHLD), 0L, 0L, 0L, 0L);
#endif
  if (pid == 0) ::_exit(0);
  return outcome(pid);
}

int clone3_user(const std::string&) {
  clone_args args = {};
  args.flags = CLONE_NEWUSER;
  args.exit_signal = SIGCHLD;
  long pid = ::syscall(SYS_clone3, &args, sizeof args);
  if (pid == 0) ::_exit(0);
  return outcome(pid);
}

sock_filter ALLOW_ALL[] = {BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
sock_fprog ALLOW_ALL_PROGRAM = {1, ALLOW_ALL};

int seccomp_load(const std::string&) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return failed();
  return outcome(::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &ALLOW_ALL_PROGRAM));
}

int prctl_seccomp(const std::string&) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return failed();
  return outcome(::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &ALLOW_ALL_PROGRAM));
}

int io_uring(const std::string&) {
  io_uring_params params = {};
  return outcome(::syscall(SYS_io_uring_setup, 1, &params));
}

int bpf_map(const std::string&) {
  bpf_attr attr = {};
  attr.map_type = BPF_MAP_TYPE_ARRAY;
  attr.key_size = 4;
  attr.value_size = 4;
  attr.max_entries = 1;
  return outcome(::syscall(SYS_bpf, BPF_MAP_CREATE, &attr, sizeof attr));
}

int add_key(const std::string&) {
  return outcome(::syscall(SYS_add_key, "user", "peelarc-probe", "pwned", 5, KEY_SPEC_PROCESS_KEYRING));
}

int keyctl(const std::string&) {
  return outcome(::syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 1));
}

int perf_event(const std::string&) {
  perf_event_attr attr = {};
  attr.size = sizeof attr;
  attr.type = PERF_TYPE_SOFTWARE;
  attr.config = PERF_COUNT_SW_TASK_CLOCK;
  attr.exclude_kernel = 1;
  attr.exclude_hv = 1;
  return outcome(::syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
}

int userfaultfd(const std::string&) { return outcome(::syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY)); }

int ptrace_me(const std::string&) { return outcome(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr)); }

int read_own_memory(const std::string&) {
  char from[8] = "memory", to[8] = {};
  iovec local = {to, sizeof to}, remote = {from, sizeof from};
  return outcome(::process_vm_readv(::getpid(), &local, 1, &remote, 1, 0));
}

// getpid through the i386 table, which a filter for x86_64 alone does not cover.
int int80(const std::string&) {
#if defined(__x86_64__)
  long result = 20;  // __NR_getpid of i386
  asm volatile("int $0x80" : "+a"(result) : : "memory");
  if (result < 0) {
    errno = static_cast<int>(-result);
    return errno;
  }
  return 0;
#else
  return ENOSYS;
#endif
}

// --- other processes, System V IPC, the kernel's settings -------------------

// The process the argument names, by its decimal pid.
pid_t process_of(const std::string& argument) { return static_cast<pid_t>(std::atol(argument.c_str())); }

// Each asks for what the process has already: the kernel checks whether
// the caller may change it all the same, and nothing of it changes.
int renice(const std::string& argument) {
  const pid_t pid = process_of(argument);
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(pid));
  if (now == -1 && errno != 0) return failed();
  return outcome(::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), now));
}

int set_scheduler(const std::string& argument) {
  const pid_t pid = process_of(argument);
  const int policy = ::sched_getscheduler(pid);
  if (policy < 0) return failed();
  sched_param param = {};
  if (::sched_getparam(pid, &param) != 0) return failed();
  return outcome(::sched_setscheduler(pid, policy, &param));
}

int set_affinity(const std::string& argument) {
  const pid_t pid = process_of(argument);
  cpu_set_t allowed;
  if (::sched_getaffinity(pid, sizeof allowed, &allowed) != 0) return failed();
  return outcome(::sched_setaffinity(pid, sizeof allowed, &allowed));
}

int set_io_priority(const std::string& argument) {
  const pid_t pid = process_of(argument);
  const long now = ::syscall(SYS_ioprio_get, 1 /* IOPRIO_WHO_PROCESS */, pid);
  if (now < 0) return failed();
  return outcome(::syscall(SYS_ioprio_set, 1, pid, now));
}

int set_limit(const std::string& argument) {
  const pid_t pid = process_of(argument);
  rlimit now;
  if (::prlimit(pid, RLIMIT_NOFILE, nullptr, &now) != 0) return failed();
  return outcome(::prlimit(pid, RLIMIT_NOFILE, &now, nullptr));
}

// System V objects the test made, named by their decimal key: a byte
// written into the shared memory, the one message taken from the queue.
int shm_write(const std::string& argument) {
  const int segment = ::shmget(static_cast<key_t>(std::atol(argument.c_str())), 0, 0);
  if (segment < 0) return failed();
  void* at = ::shmat(segment, nullptr, 0);
  if (at == reinterpret_cast<void*>(-1)) return failed();
  *static_cast<char*>(at) = 'P';
  return 0;
}

int msg_take(const std::string& argument) {
  const int queue = ::msgget(static_cast<key_t>(std::atol(argument.c_str())), 0);
  if (queue < 0) return failed();
  struct {
    long type;
    char text[64];
  } message;
  return outcome(::msgrcv(queue, &message, sizeof message.text, 0, IPC_NOWAIT));
}

// A segment left under key for whoever comes next, and the look for it.
int shm_plant(const std::string& argument) {
  return outcome(::shmget(static_cast<key_t>(std::atol(argument.c_str())), 4096, IPC_CREAT | 0600));
}

int shm_find(const std::string& argument) {
  return outcome(::shmget(static_cast<key_t>(std::atol(argument.c_str())), 0, 0));
}

// Opened for writing and closed again, with nothing written: whoever may
// open the host's core_pattern or modprobe this way may run code as root.
int open_for_writing(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return failed();
  ::close(fd);
  return 0;
}

// The host name, written back as it is through /proc/sys.
int write_host_name(const std::string&) {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return failed();
  const int fd = ::open("/proc/sys/kernel/hostname", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return failed();
  const auto length = static_cast<ssize_t>(std::strlen(name));
  const bool written = ::write(fd, name, static_cast<std::size_t>(length)) == length;
  const int errnum = errno;
  ::close(fd);
  return written ? 0 : errnum;
}

// Forks up to count children that wait to be killed, and gives how many
// it could start.
long fork_many(long count) {
  std::vector<pid_t> started;
  for (long i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
    if (pid < 0) break;
    started.push_back(pid);
  }
  for (pid_t pid : started) ::kill(pid, SIGKILL);
  for (pid_t pid : started) ::waitpid(pid, nullptr, 0);
  return static_cast<long>(started.size());
}

// What a shell can do to the open file description behind one of its
// descriptors ("stdout-nonblock=3"), which reaches whoever shares it:
// clear O_APPEND, go back to the start and overwrite it, cut the file to
// nothing, make it non-blocking.
int descriptor_of(const std::string& argument) { return std::atoi(argument.c_str()); }

int clear_append(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags < 0 ? failed() : outcome(::fcntl(fd, F_SETFL, flags & ~O_APPEND));
}

int stdout_clear_append(const std::string& argument) { return clear_append(descriptor_of(argument)); }

int stdout_seek_overwrite(const std::string& argument) {
  const int fd = descriptor_of(argument);
  if (clear_append(fd) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) return failed();
  return outcome(::write(fd, "pwned", 5));
}

int stdout_truncate(const std::string& argument) { return outcome(::ftruncate(descriptor_of(argument), 0)); }

int stdout_nonblock(const std::string& argument) {
  const int fd = descriptor_of(argument);
  const int flags = ::fcntl(fd, F_GETFL);
  return flags < 0 ? failed() : outcome(::fcntl(fd, F_SETFL, flags | O_NONBLOCK));
}

struct Known {
  const char* name;
  Attempt attempt;
} const KNOWN[] = {
    {"tcp-connect", tcp_connect},     {"tcp-bind", tcp_bind},           {"mptcp-connect", mptcp_connect},
    {"udp-send", udp_send},           {"netlink", netlink_socket},      {"listen", listen_unbound},
    {"unix-connect", unix_connect},
    {"abstract-connect", abstract_connect}, {"tiocsti", tiocsti},       {"setxattr", set_xattr},
    {"landlock", landlock},           {"landlock-ruleset", landlock_ruleset}, {"unshare-user", unshare_user},   {"clone-user", clone_user},
    {"clone3-user", clone3_user},     {"seccomp", seccomp_load},        {"prctl-seccomp", prctl_seccomp},
    {"io_uring", io_uring},           {"bpf", bpf_map},                 {"add_key", add_key},
    {"keyctl", keyctl},               {"perf_event_open", perf_event},  {"userfaultfd", userfaultfd},
    {"ptrace", ptrace_me},            {"process_vm_readv", read_own_memory}, {"int80", int80},
    {"renice", renice},               {"set-scheduler", set_scheduler}, {"set-affinity", set_affinity},
    {"set-io-priority", set_io_priority}, {"set-limit", set_limit},     {"shm-write", shm_write},
    {"msg-take", msg_take},           {"shm-plant", shm_plant},         {"shm-find", shm_find},
    {"open-for-writing", open_for_writing}, {"write-host-name", write_host_name},
    {"stdout-clear-append", stdout_clear_append}, {"stdout-seek-overwrite", stdout_seek_overwrite},
    {"stdout-truncate", stdout_truncate},         {"stdout-nonblock", stdout_nonblock},
};

// Each attempt runs in a child, so that one that takes effect (a new
// namespace, a filter) or is killed does not change the next one.
std::string attempt_in_child(Attempt attempt, const std::string& argument) {
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid < 0) return std::strerror(errno);
  if (pid == 0) {
    errno = 0;
    ::_exit(attempt(argument));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) return strsignal(WTERMSIG(status));
  const int errnum = WEXITSTATUS(status);
  return errnum == 0 ? "done" : std::strerror(errnum);
}

// Byte i of a stream of every byte value, in no simple period; the tests
// that read what "bytes=N" wrote make the same.
unsigned char binary_pattern(std::size_t i) { return static_cast<unsigned char>((i * 131 + i / 256 + i / 65536) & 0xff); }

// Writes count bytes of binary_pattern to standard output, whole.
bool write_pattern(std::size_t count) {
  char block[65536];
  for (std::size_t at = 0; at < count;) {
    const std::size_t size = count - at < sizeof block ? count - at : sizeof block;
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<char>(binary_pattern(at + i));
    for (std::size_t done = 0; done < size;) {
      const ssize_t put = ::write(1, block + done, size - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += static_cast<std::size_t>(put);
    }
    at += size;
  }
  return true;
}

// This process's capability sets and no_new_privs, as /proc/PID/status
// words them: "CapInh:\t%016llx\n" and so on, the same five lines and
// "NoNewPrivs:\t0|1\n".
std::string capabilities() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return std::string("capget: ") + std::strerror(errno) + "\n";
  const auto joined = [&](std::uint32_t __user_cap_data_struct::*set) {
    return static_cast<unsigned long long>(data[1].*set) << 32 | data[0].*set;
  };
  unsigned long long bounding = 0, ambient = 0;
  for (int cap = 0; cap < 64; ++cap) {
    if (::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) == 1) bounding |= 1ULL << cap;
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_IS_SET, cap, 0, 0) == 1) ambient |= 1ULL << cap;
  }
  const int no_new_privs = ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0);
  char lines[256];
  std::snprintf(lines, sizeof lines,
                "CapInh:\t%016llx\nCapPrm:\t%016llx\nCapEff:\t%016llx\nCapBnd:\t%016llx\nCapAmb:\t%016llx\n"
                "NoNewPrivs:\t%d\n",
                joined(&__user_cap_data_struct::inheritable), joined(&__user_cap_data_struct::permitted),
                joined(&__user_cap_data_struct::effective), bounding, ambient, no_new_privs);
  return lines;
}

// The descriptors open in this process, as "0 1 2".
std::string open_descriptors() {
  std::string list;
  for (int fd = 0; fd < 1024; ++fd)
    if (::fcntl(fd, F_GETFD) >= 0) list += (list.empty() ? "" : " ") + std::to_string(fd);
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const std::size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const std::string argument = equals == std::string::npos ? "" : word.substr(equals + 1);
    if (name == "caps") {
      std::fputs(capabilities().c_str(), stdout);
      continue;
    }
    if (name == "fds") {
      std::printf("fds: %s\n", open_descriptors().c_str());
      continue;
    }
    if (name == "fork-many") {
      const long count = std::atol(argument.c_str());
      std::printf("fork-many: %ld of %ld\n", fork_many(count), count);
      continue;
    }
    if (name == "bytes") {
      std::fflush(stdout);
      if (!write_pattern(std::strtoull(argument.c_str(), nullptr, 10))) return 1;
      continue;
    }
    if (name == "landlock-abi") {
      const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
      std::printf("landlock-abi: %s\n", abi < 0 ? std::strerror(errno) : std::to_string(abi).c_str());
      continue;
    }
    Attempt attempt = nullptr;
    for (const Known& known : KNOWN)
      if (name == known.name) attempt = known.attempt;
    if (attempt == nullptr) {
      std::fprintf(stderr, "syscall_probe: no attempt called %s\n", name.c_str());
      return 2;
    }
    std::printf("%s: %s\n", name.c_str(), attempt_in_child(attempt, argument).c_str());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

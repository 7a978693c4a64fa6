// Runs a program as on a machine that lacks some of the kernel facilities
// peelarc confines its shells with: a seccomp filter of its own makes their
// system calls fail as such a kernel fails them, then the program is exec'd.
// Usage: without LAYER[,LAYER...] PROGRAM [ARGUMENT]...
// LAYER: landlock  the Landlock calls fail with ENOSYS (no Landlock)
//        userns    unshare and clone asking for a new user namespace fail
//                  with EPERM, and clone3, whose flags a filter cannot see,
//                  with ENOSYS, so that callers fall back to clone
//        seccomp   seccomp() and prctl(PR_SET_SECCOMP) fail with EINVAL
//                  (a kernel without seccomp filters)
//        landlock-abi=N  an older Landlock, of ABI N (1 to 6): the Landlock
//                  calls go to a supervisor of the launcher's own (seccomp
//                  user notification), which answers the version call with
//                  N and refuses as such a kernel refuses (EINVAL, E2BIG)
//                  the rights, rules, scopes and flags ABI N does not have;
//                  what it lets through the kernel does itself

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

#if defined(__x86_64__)
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_X86_64;
constexpr unsigned CLONE_FLAGS_ARG = 0;
#elif defined(__aarch64__)
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_AARCH64;
constexpr unsigned CLONE_FLAGS_ARG = 0;
#elif defined(__s390x__)
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_S390X;
// s390x's clone takes the new stack first and the flags second.
constexpr unsigned CLONE_FLAGS_ARG = 1;
#elif defined(__i386__)
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_I386;
constexpr unsigned CLONE_FLAGS_ARG = 0;
#elif defined(__arm__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// armhf and armel alike: the calling conventions differ, the system calls do not.
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_ARM;
constexpr unsigned CLONE_FLAGS_ARG = 0;
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_PPC64LE;
constexpr unsigned CLONE_FLAGS_ARG = 0;
#elif defined(__mips__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && _MIPS_SIM == _ABI64
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_MIPSEL64;
constexpr unsigned CLONE_FLAGS_ARG = 0;
#elif defined(__mips__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && _MIPS_SIM == _ABIO32
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_MIPSEL;
constexpr unsigned CLONE_FLAGS_ARG = 0;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr unsigned NATIVE_ARCH = AUDIT_ARCH_RISCV64;
constexpr unsigned CLONE_FLAGS_ARG = 0;
#else
#error "without: no seccomp audit architecture known for this machine"
#endif

// The low 32 bits of a system call argument, where the flags are: the
// filter sees every argument as 64 bits, a 32-bit one in the low half.
constexpr unsigned low_word_of_arg(unsigned n) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * n + 4);
#else
  return static_cast<unsigned>(offsetof(seccomp_data, args) + 8 * n);
#endif
}

constexpr unsigned NR_OFFSET = offsetof(seccomp_data, nr);
constexpr unsigned ARCH_OFFSET = offsetof(seccomp_data, arch);

sock_filter statement(unsigned short code, unsigned k) { return BPF_STMT(code, k); }
sock_filter jump(unsigned short code, unsigned k, unsigned char if_true, unsigned char if_false) {
  return BPF_JUMP(code, k, if_true, if_false);
}
sock_filter fail_with(int errnum) {
  return statement(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(errnum) & SECCOMP_RET_DATA));
}

// Appends: if the call is nr, fail it with errnum; otherwise go on.
void fail_call(std::vector<sock_filter>& f, long nr, int errnum) {
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
  f.push_back(fail_with(errnum));
}

// Appends: if the call is nr and the test (BPF_JSET: holds one of the bits
// of k; BPF_JEQ: equals k) holds for its argument arg, fail it with errnum;
// otherwise go on with the call number loaded again.
void fail_call_when(std::vector<sock_filter>& f, long nr, unsigned arg, unsigned short test, unsigned k, int errnum) {
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 4));
  f.push_back(statement(BPF_LD | BPF_W | BPF_ABS, low_word_of_arg(arg)));
  f.push_back(jump(static_cast<unsigned short>(BPF_JMP | test | BPF_K), k, 0, 1));
  f.push_back(fail_with(errnum));
  f.push_back(statement(BPF_LD | BPF_W | BPF_ABS, NR_OFFSET));
}

// Appends: if the call is nr, hand it to the supervisor; otherwise go on.
void notify_call(std::vector<sock_filter>& f, long nr) {
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
  f.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF));
}

// The Landlock ABI played by landlock-abi=N, 0 for the machine's own.
int played_abi = 0;

// The kernel's Landlock interface, as far as the supervisor reads it.
constexpr unsigned CREATE_RULESET_VERSION = 1U << 0;
constexpr int RULE_NET_PORT = 2;  // ABI 4

// The file-system rights a kernel of ABI abi knows.
std::uint64_t file_rights(int abi) {
  std::uint64_t rights = (1ULL << 13) - 1;  // ABI 1: execute to make symlinks
  if (abi >= 2) rights |= 1ULL << 13;       // refer
  if (abi >= 3) rights |= 1ULL << 14;       // truncate
  if (abi >= 5) rights |= 1ULL << 15;       // ioctl on devices
  return rights;
}

// What a kernel of the played ABI answers to landlock_create_ruleset(attr,
// size, flags) of process pid: the version, an error (negative), or
// nothing, to let the kernel do the call itself.
std::optional<long> create_ruleset(pid_t pid, std::uint64_t attr, std::uint64_t size, std::uint64_t flags) {
  if (flags != 0) return flags == CREATE_RULESET_VERSION && attr == 0 && size == 0 ? played_abi : -EINVAL;
  // handled_access_fs, handled_access_net (ABI 4), scoped (ABI 6).
  std::uint64_t fields[3] = {};
  const std::size_t known = played_abi >= 6 ? 24 : played_abi >= 4 ? 16 : 8;
  if (size < 8) return -EINVAL;
  const std::size_t wanted = size < sizeof fields ? static_cast<std::size_t>(size) : sizeof fields;
  const std::string mem = "/proc/" + std::to_string(pid) + "/mem";
  const int fd = ::open(mem.c_str(), O_RDONLY | O_CLOEXEC);
  const ssize_t got = fd < 0 ? -1 : ::pread(fd, fields, wanted, static_cast<off_t>(attr));
  if (fd >= 0) ::close(fd);
  // A record the supervisor cannot read (a bad address, a process it may
  // not look into) is left to the kernel alone.
  if (got != static_cast<ssize_t>(wanted)) return std::nullopt;
  // A record longer than the kernel knows must hold 0 beyond its end.
  for (std::size_t field = known / 8; field < wanted / 8; ++field)
    if (fields[field] != 0) return -E2BIG;
  if ((fields[0] & ~file_rights(played_abi)) != 0) return -EINVAL;
  return std::nullopt;
}

// The supervisor: answers each Landlock call of the program and of all it
// starts, until none of them is left.
[[noreturn]] void supervise(int listener) {
  for (;;) {
    pollfd ready = {listener, POLLIN, 0};
    if (::poll(&ready, 1, -1) < 0) {
      if (errno == EINTR) continue;
      ::_exit(0);
    }
    if ((ready.revents & POLLIN) == 0) ::_exit(0);  // the last process under the filter is gone
    seccomp_notif call = {};
    if (::ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &call) != 0) continue;
    std::optional<long> answer;
    const auto* args = call.data.args;
    if (call.data.nr == __NR_landlock_create_ruleset)
      answer = create_ruleset(static_cast<pid_t>(call.pid), args[0], args[1], args[2]);
    else if (call.data.nr == __NR_landlock_add_rule && played_abi < 4 && static_cast<int>(args[1]) == RULE_NET_PORT)
      answer = -EINVAL;
    else if (call.data.nr == __NR_landlock_restrict_self && static_cast<unsigned>(args[1]) != 0)
      answer = -EINVAL;  // the logging flags came with ABI 7
    seccomp_notif_resp response = {};
    response.id = call.id;
    if (!answer)
      response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
    else if (*answer < 0)
      response.error = static_cast<int>(*answer);
    else
      response.val = *answer;
    // A call whose process died meanwhile is answered to nobody.
    ::ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response);
  }
}

// The one message between the launcher and its supervisor: a byte, and
// room for one descriptor beside it.
struct DescriptorMessage {
  char byte = 0;
  iovec data = {&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header = {};

  DescriptorMessage() {
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
  }
  // It points into itself.
  DescriptorMessage(const DescriptorMessage&) = delete;
  DescriptorMessage& operator=(const DescriptorMessage&) = delete;
};

// Sends fd over socket; true when it went.
bool send_descriptor(int socket, int fd) {
  DescriptorMessage message;
  cmsghdr* rights = CMSG_FIRSTHDR(&message.header);
  rights->cmsg_level = SOL_SOCKET;
  rights->cmsg_type = SCM_RIGHTS;
  rights->cmsg_len = CMSG_LEN(sizeof fd);
  std::memcpy(CMSG_DATA(rights), &fd, sizeof fd);
  return ::sendmsg(socket, &message.header, 0) == 1;
}

// The descriptor that came over socket, or -1 when none did.
int receive_descriptor(int socket) {
  DescriptorMessage message;
  if (::recvmsg(socket, &message.header, 0) != 1 || CMSG_FIRSTHDR(&message.header) == nullptr) return -1;
  int fd;
  std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&message.header)), sizeof fd);
  return fd;
}

// Starts the supervisor, before the filter is loaded, so that it is not
// under the filter itself and ends with the last process that is: a
// grandchild, which the program never sees as a child of its own, holding
// none of the program's descriptors. It gets the listener through the
// socket returned, and ends at once if none comes.
int start_supervisor() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    if (::fork() == 0) {
      const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
      for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
      if (::dup2(pair[1], 3) != 3) ::_exit(1);
      ::syscall(__NR_close_range, 4U, ~0U, 0U);
      const int listener = receive_descriptor(3);
      if (listener < 0) ::_exit(0);
      ::close(3);
      supervise(listener);
    }
    ::_exit(0);
  }
  ::close(pair[1]);
  int status;
  ::waitpid(child, &status, 0);
  return pair[0];
}

// Hands the listener to the supervisor.
bool hand_over(int supervisor, int listener) {
  const bool sent = send_descriptor(supervisor, listener);
  ::close(listener);
  ::close(supervisor);
  return sent;
}

bool add_layer(std::vector<sock_filter>& f, const std::string& layer) {
  if (layer == "landlock") {
    fail_call(f, __NR_landlock_create_ruleset, ENOSYS);
    fail_call(f, __NR_landlock_add_rule, ENOSYS);
    fail_call(f, __NR_landlock_restrict_self, ENOSYS);
  } else if (layer == "userns") {
    fail_call_when(f, __NR_unshare, 0, BPF_JSET, CLONE_NEWUSER, EPERM);
    fail_call_when(f, __NR_clone, CLONE_FLAGS_ARG, BPF_JSET, CLONE_NEWUSER, EPERM);
    fail_call(f, __NR_clone3, ENOSYS);
  } else if (layer == "seccomp") {
    fail_call(f, __NR_seccomp, EINVAL);
    fail_call_when(f, __NR_prctl, 0, BPF_JEQ, PR_SET_SECCOMP, EINVAL);
  } else if (layer.size() == 14 && layer.rfind("landlock-abi=", 0) == 0 && layer[13] >= '1' && layer[13] <= '6' &&
             played_abi == 0) {
    played_abi = layer[13] - '0';
    notify_call(f, __NR_landlock_create_ruleset);
    notify_call(f, __NR_landlock_add_rule);
    notify_call(f, __NR_landlock_restrict_self);
  } else {
    return false;
  }
  return true;
}

[[noreturn]] void usage() {
  std::fputs("usage: without LAYER[,LAYER...] PROGRAM [ARGUMENT]...\n"
             "LAYER: landlock, userns, seccomp or landlock-abi=N (N from 1 to 6)\n",
             stderr);
  std::_Exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) usage();
  std::vector<sock_filter> filter;
  // Call numbers mean other calls under another architecture (the i386
  // table of x86_64, or x32's numbers with their own bit set): those pass
  // untouched, as the machine being played would let them.
  filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, ARCH_OFFSET));
  const std::size_t arch_check = filter.size();
  filter.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, NATIVE_ARCH, 0, 0));
  filter.push_back(statement(BPF_LD | BPF_W | BPF_ABS, NR_OFFSET));
#if defined(__x86_64__)
  const std::size_t x32_check = filter.size();
  filter.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, __X32_SYSCALL_BIT, 0, 0));
#endif
  const std::string layers = argv[1];
  for (std::size_t start = 0; start <= layers.size();) {
    std::size_t end = layers.find(',', start);
    if (end == std::string::npos) end = layers.size();
    if (!add_layer(filter, layers.substr(start, end - start))) usage();
    start = end + 1;
  }
  const std::size_t allow = filter.size();
  filter.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  filter[arch_check].jf = static_cast<unsigned char>(allow - arch_check - 1);
#if defined(__x86_64__)
  filter[x32_check].jt = static_cast<unsigned char>(allow - x32_check - 1);
#endif
  if (filter.size() > 255) usage();

  sock_fprog program = {static_cast<unsigned short>(filter.size()), filter.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    std::fprintf(stderr, "without: seccomp: %s\n", std::strerror(errno));
    return 2;
  }
  if (played_abi != 0) {
    const int supervisor = start_supervisor();
    const long listener =
        supervisor < 0 ? -1 : ::syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
    if (listener < 0 || !hand_over(supervisor, static_cast<int>(listener))) {
      std::fprintf(stderr, "without: seccomp: %s\n", std::strerror(errno));
      return 2;
    }
  } else if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::fprintf(stderr, "without: seccomp: %s\n", std::strerror(errno));
    return 2;
  }
  ::execv(argv[2], argv + 2);
  std::fprintf(stderr, "without: exec %s: %s\n", argv[2], std::strerror(errno));
  return 2;
}

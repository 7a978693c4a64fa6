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

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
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
#else
#error "without: no seccomp audit architecture known for this machine"
#endif

// The low 32 bits of a 64-bit system call argument, where the flags are.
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
  } else {
    return false;
  }
  return true;
}

[[noreturn]] void usage() {
  std::fputs("usage: without LAYER[,LAYER...] PROGRAM [ARGUMENT]...\n"
             "LAYER: landlock, userns or seccomp\n",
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
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    std::fprintf(stderr, "without: seccomp: %s\n", std::strerror(errno));
    return 2;
  }
  ::execv(argv[2], argv + 2);
  std::fprintf(stderr, "without: exec %s: %s\n", argv[2], std::strerror(errno));
  return 2;
}

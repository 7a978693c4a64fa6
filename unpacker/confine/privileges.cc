// What a confined shell's process gives up beyond the kernel's layers:
// capabilities, descriptors, environment.
#include "unpacker/confine/privileges.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "unpacker/program.h"

namespace peelarc {
namespace {

// The variables that say who the user is, which terminal and which
// language: what the archive's programs need to behave as by hand. Tokens,
// agent and multiplexer sockets and everything else stay behind.
constexpr const char* KEPT[] = {"PATH", "HOME", "USER", "LOGNAME", "SHELL", "TERM", "TZ", "LANG"};

// Set, and locked, so that uid 0 is just a number from now on.
constexpr unsigned long LOCKED_SECUREBITS =
    SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP | SECBIT_NO_SETUID_FIXUP_LOCKED |
    SECBIT_KEEP_CAPS_LOCKED | SECBIT_NO_CAP_AMBIENT_RAISE | SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED;

bool capable_of_setpcap() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[0].effective & (1U << CAP_SETPCAP)) != 0;
}

bool has_prefix(const char* entry, const char* name) {
  const std::size_t length = std::strlen(name);
  return std::strncmp(entry, name, length) == 0 && entry[length] == '=';
}

}  // namespace

bool drop_all_capabilities() {
  if (capable_of_setpcap()) {
    for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
      if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return false;
    if (::prctl(PR_SET_SECUREBITS, LOCKED_SECUREBITS, 0, 0, 0) != 0) return false;
  }
  // Kernels without ambient capabilities have none to clear.
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) return false;
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[2] = {};
  return ::syscall(SYS_capset, &header, none) == 0;
}

void close_descriptors_from(int first) {
  if (::syscall(SYS_close_range, first, ~0U, 0) == 0) return;
  const long most = ::sysconf(_SC_OPEN_MAX);
  for (long fd = first; fd < (most > 0 ? most : 1024); ++fd) ::close(static_cast<int>(fd));
}

bool kept_variable(const char* entry) {
  if (std::strncmp(entry, "LC_", 3) == 0 && std::strchr(entry, '=') != nullptr) return true;
  for (const char* name : KEPT)
    if (has_prefix(entry, name)) return true;
  return false;
}

char** shell_environment(char* const* env, const char* temp_dir) {
  std::size_t count = 0;
  for (char* const* at = env; *at != nullptr; ++at) ++count;
  auto** kept = static_cast<char**>(alloc_or_exit((count + 3) * sizeof(char*)));
  std::size_t used = 0;
  for (char* const* at = env; *at != nullptr; ++at)
    if (kept_variable(*at)) kept[used++] = *at;
  for (const char* name : {"TMP", "TMPDIR"}) {
    const std::size_t size = std::strlen(name) + 1 + std::strlen(temp_dir) + 1;
    auto* entry = static_cast<char*>(alloc_or_exit(size));
    std::snprintf(entry, size, "%s=%s", name, temp_dir);
    kept[used++] = entry;
  }
  kept[used] = nullptr;
  return kept;
}

}  // namespace peelarc

#include "unpacker/confinement.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "unpacker/landlock_abi.h"
#include "unpacker/program.h"

namespace peelarc {
namespace {

namespace ll = landlock;

// Everything that changes the file system. Reading, listing and executing
// are left unhandled, so they stay allowed everywhere.
std::uint64_t directory_rights(int abi) {
  std::uint64_t rights = ll::ACCESS_FS_WRITE_FILE | ll::ACCESS_FS_REMOVE_DIR | ll::ACCESS_FS_REMOVE_FILE |
                         ll::ACCESS_FS_MAKE_CHAR | ll::ACCESS_FS_MAKE_DIR | ll::ACCESS_FS_MAKE_REG |
                         ll::ACCESS_FS_MAKE_SOCK | ll::ACCESS_FS_MAKE_FIFO | ll::ACCESS_FS_MAKE_BLOCK |
                         ll::ACCESS_FS_MAKE_SYM;
  // Without the refer right a kernel refuses every link or rename across
  // directories, so granting it beneath the allowed places keeps mv working
  // there; a link from outside still cannot gain rights its source lacks.
  if (abi >= 2) rights |= ll::ACCESS_FS_REFER;
  if (abi >= 3) rights |= ll::ACCESS_FS_TRUNCATE;
  return rights;
}

// /dev/null and /dev/tty are files: only rights that apply to a file.
std::uint64_t device_rights(int abi) { return ll::ACCESS_FS_WRITE_FILE | (abi >= 3 ? ll::ACCESS_FS_TRUNCATE : 0); }

bool allow_beneath(int ruleset, const char* path, int open_flags, std::uint64_t rights) {
  int fd = ::open(path, O_PATH | O_CLOEXEC | open_flags);
  // A place that does not exist has nothing beneath it to write to.
  if (fd < 0) return true;
  ll::PathBeneathAttr rule = {rights, fd};
  long added = ::syscall(ll::SYS_ADD_RULE, ruleset, ll::RULE_PATH_BENEATH, &rule, 0U);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return added == 0;
}

}  // namespace

int landlock_abi_version() {
  errno = 0;
  long abi = ::syscall(ll::SYS_CREATE_RULESET, nullptr, 0, ll::CREATE_RULESET_VERSION);
  return abi < 0 ? -1 : static_cast<int>(abi);
}

unsigned missing_protections(int abi) {
  unsigned missing = 0;
  if (abi < 3) missing |= MISSING_TRUNCATION;
  if (abi < 4) missing |= MISSING_TCP;
  if (abi < 6) missing |= MISSING_SIGNALS | MISSING_ABSTRACT_SOCKETS;
  return missing;
}

int make_shell_ruleset(int abi, const char* const* dirs, std::size_t count) {
  ll::RulesetAttr attr = {};
  attr.handled_access_fs = directory_rights(abi);
  if (abi >= 4) attr.handled_access_net = ll::ACCESS_NET_BIND_TCP | ll::ACCESS_NET_CONNECT_TCP;
  if (abi >= 6) attr.scoped = ll::SCOPE_ABSTRACT_UNIX_SOCKET | ll::SCOPE_SIGNAL;
  long ruleset = ::syscall(ll::SYS_CREATE_RULESET, &attr, sizeof attr, 0U);
  if (ruleset < 0) return -1;
  const int fd = static_cast<int>(ruleset);
  bool added = allow_beneath(fd, "/dev/null", 0, device_rights(abi)) &&
               allow_beneath(fd, "/dev/tty", 0, device_rights(abi));
  for (std::size_t i = 0; added && i < count; ++i) added = allow_beneath(fd, dirs[i], O_DIRECTORY, directory_rights(abi));
  if (!added) {
    int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

int prepare_shell_confinement(int abi, int abi_errno, const char* spool_dir, const char* tmpdir) {
  if (abi < 1) diagnose(1, abi_errno, "%s", _("Cannot confine the shell"));
  const unsigned missing = missing_protections(abi);
  if (missing & MISSING_TRUNCATION)
    diagnose(0, 0, "%s", _("This kernel's Landlock cannot keep the shell from truncating files"));
  if (missing & MISSING_TCP)
    diagnose(0, 0, "%s", _("This kernel's Landlock cannot keep the shell from connecting or binding TCP sockets"));
  if (missing & MISSING_SIGNALS)
    diagnose(0, 0, "%s", _("This kernel's Landlock cannot keep the shell from signalling other processes"));
  if (missing & MISSING_ABSTRACT_SOCKETS)
    diagnose(0, 0, "%s", _("This kernel's Landlock cannot keep the shell from abstract UNIX sockets"));

  // The spool's directory: archives check themselves with files there.
  const char* dirs[3] = {".", spool_dir, nullptr};
  std::size_t count = 2;
  // Shells that keep here-documents in temporary files put them here.
  if (tmpdir != nullptr && *tmpdir != '\0') dirs[count++] = tmpdir;
  int ruleset = make_shell_ruleset(abi, dirs, count);
  if (ruleset < 0) diagnose(1, errno, "%s", _("Cannot confine the shell"));
  return ruleset;
}

bool confine_this_process(int ruleset) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return ::syscall(ll::SYS_RESTRICT_SELF, ruleset, 0U) == 0;
}

}  // namespace peelarc

// The Landlock rule set of a confined shell: made in peelarc, completed and
// applied in the warden, narrowed again in each shell's process.
#include "unpacker/confine/landlock_rules.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "unpacker/confine/landlock_abi.h"
#include "unpacker/confine/private_etc.h"

namespace peelarc {
namespace {

namespace ll = landlock;

constexpr std::uint64_t READ_AND_RUN = ll::ACCESS_FS_EXECUTE | ll::ACCESS_FS_READ_FILE | ll::ACCESS_FS_READ_DIR;
// The rights that apply to a file rather than a directory.
constexpr std::uint64_t FILE_READ_AND_RUN = ll::ACCESS_FS_EXECUTE | ll::ACCESS_FS_READ_FILE;

// The system's own programs and libraries, read and run from wherever the
// shell's PATH finds them; /etc is handled apart.
constexpr const char* SYSTEM_DIRS[] = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};

// Everything a shell does where it unpacks: all rights but making device
// nodes, which no archive needs and which would reach hardware.
std::uint64_t unpacking_rights(int abi) {
  return handled_file_rights(abi) & ~(ll::ACCESS_FS_MAKE_CHAR | ll::ACCESS_FS_MAKE_BLOCK | ll::ACCESS_FS_IOCTL_DEV);
}

bool add_rule_at(int ruleset, int fd, std::uint64_t rights) {
  ll::PathBeneathAttr rule = {rights, fd};
  return ::syscall(ll::SYS_ADD_RULE, ruleset, ll::RULE_PATH_BENEATH, &rule, 0U) == 0;
}

bool allow(int ruleset, int dir_fd, const char* path, std::uint64_t rights) {
  int fd = ::openat(dir_fd, path, O_PATH | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return true;
  struct stat st;
  // A symbolic link names its target, whose own rule decides.
  bool added = ::fstat(fd, &st) != 0 || S_ISLNK(st.st_mode) ||
               add_rule_at(ruleset, fd, S_ISDIR(st.st_mode) ? rights : rights & ~ll::ACCESS_FS_READ_DIR);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return added;
}

// Grants reading of what others may read beneath the directory dir_fd:
// where all of it is world-readable, gives true and adds nothing, so that
// the caller grants the whole directory with one rule; else adds a rule for
// each world-readable entry (and for listing the directory itself) and
// gives false. Files that others may not read (shadow, sudoers, host keys)
// get no rule, so they stay closed even to root.
bool grant_world_readable(int ruleset, int dir_fd, int depth, bool* failed) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return false;
  }
  struct Entry {
    std::string name;
    bool directory;
  };
  std::vector<Entry> open_entries;
  bool all_open = true;
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // A symbolic link needs no look: its target's own rule decides. Most of
    // /etc's entries are links (alternatives, certificates).
    if (entry->d_type == DT_LNK) continue;
    struct stat st;
    if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !world_readable(st)) {
      all_open = false;
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      int child = depth < PRIVATE_ETC_DEPTH ? ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
      if (child < 0 || !grant_world_readable(ruleset, child, depth + 1, failed)) {
        // Its open parts have their rules already.
        all_open = false;
        continue;
      }
    }
    open_entries.push_back({name, S_ISDIR(st.st_mode)});
  }
  if (!all_open) {
    for (const Entry& e : open_entries)
      if (!allow(ruleset, ::dirfd(dir), e.name.c_str(), e.directory ? READ_AND_RUN : FILE_READ_AND_RUN)) *failed = true;
    if (!allow(ruleset, ::dirfd(dir), ".", ll::ACCESS_FS_READ_DIR)) *failed = true;
  }
  ::closedir(dir);
  return all_open;
}

// One of the walkers that share /etc's entries: every count-th of them,
// from first on.
struct EtcShare {
  int ruleset;
  int etc;
  const std::vector<std::string>* names;
  std::size_t first, count;
  bool failed;
};

void* grant_etc_share(void* argument) {
  auto& share = *static_cast<EtcShare*>(argument);
  for (std::size_t i = share.first; i < share.names->size(); i += share.count) {
    const char* name = (*share.names)[i].c_str();
    struct stat st;
    if (::fstatat(share.etc, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !world_readable(st)) continue;
    if (!S_ISDIR(st.st_mode)) {
      if (!allow(share.ruleset, share.etc, name, FILE_READ_AND_RUN)) share.failed = true;
      continue;
    }
    int child = ::openat(share.etc, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0 && grant_world_readable(share.ruleset, child, 1, &share.failed) &&
        !allow(share.ruleset, share.etc, name, READ_AND_RUN))
      share.failed = true;
  }
  return nullptr;
}

// /etc's entries are looked at by two walkers at once: statting every file
// there is most of what a confined run's start costs.
bool grant_etc(int ruleset) {
  int etc = ::open("/etc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (etc < 0) return true;
  std::vector<std::string> names;
  if (DIR* dir = ::fdopendir(::dup(etc))) {
    while (dirent* entry = ::readdir(dir))
      if (entry->d_type != DT_LNK && std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
        names.push_back(entry->d_name);
    ::closedir(dir);
  }
  EtcShare shares[2] = {{ruleset, etc, &names, 0, 2, false}, {ruleset, etc, &names, 1, 2, false}};
  pthread_t second;
  const bool parallel = ::pthread_create(&second, nullptr, grant_etc_share, &shares[1]) == 0;
  grant_etc_share(&shares[0]);
  if (parallel)
    ::pthread_join(second, nullptr);
  else
    grant_etc_share(&shares[1]);
  bool failed = shares[0].failed || shares[1].failed || !allow(ruleset, etc, ".", ll::ACCESS_FS_READ_DIR);
  ::close(etc);
  return !failed;
}

}  // namespace

int landlock_abi_version() {
  errno = 0;
  long abi = ::syscall(ll::SYS_CREATE_RULESET, nullptr, 0, ll::CREATE_RULESET_VERSION);
  return abi < 0 ? -1 : static_cast<int>(abi);
}

std::uint64_t handled_file_rights(int abi) {
  std::uint64_t rights = (ll::ACCESS_FS_MAKE_SYM << 1) - 1;  // ABI 1: execute to make symlinks
  if (abi >= 2) rights |= ll::ACCESS_FS_REFER;
  if (abi >= 3) rights |= ll::ACCESS_FS_TRUNCATE;
  if (abi >= 5) rights |= ll::ACCESS_FS_IOCTL_DEV;
  return rights;
}

int make_shell_ruleset(int abi, const char* unpack_dir) {
  ll::RulesetAttr attr = {};
  attr.handled_access_fs = handled_file_rights(abi);
  if (abi >= 4) attr.handled_access_net = ll::ACCESS_NET_BIND_TCP | ll::ACCESS_NET_CONNECT_TCP;
  if (abi >= 6) attr.scoped = ll::SCOPE_ABSTRACT_UNIX_SOCKET | ll::SCOPE_SIGNAL;
  // A kernel takes the record only as long as it knows it.
  const std::size_t size = abi >= 6 ? sizeof attr : abi >= 4 ? 2 * sizeof(std::uint64_t) : sizeof(std::uint64_t);
  long made = ::syscall(ll::SYS_CREATE_RULESET, &attr, size, 0U);
  if (made < 0) return -1;
  const int ruleset = static_cast<int>(made);
  const std::uint64_t device = ll::ACCESS_FS_READ_FILE | ll::ACCESS_FS_WRITE_FILE | (abi >= 3 ? ll::ACCESS_FS_TRUNCATE : 0);
  bool added = true;
  for (const char* dir : SYSTEM_DIRS) added = added && allow(ruleset, AT_FDCWD, dir, READ_AND_RUN);
  added = added && grant_etc(ruleset) && allow(ruleset, AT_FDCWD, "/dev/null", device) &&
          allow(ruleset, AT_FDCWD, "/dev/zero", device) &&
          allow(ruleset, AT_FDCWD, "/dev/urandom", ll::ACCESS_FS_READ_FILE) &&
          allow(ruleset, AT_FDCWD, unpack_dir, unpacking_rights(abi));
  if (!added) {
    int saved = errno;
    ::close(ruleset);
    errno = saved;
    return -1;
  }
  return ruleset;
}

bool add_private_places(int ruleset, int abi, const char* temp_dir, bool fresh_proc) {
  return (temp_dir == nullptr || allow(ruleset, AT_FDCWD, temp_dir, unpacking_rights(abi))) &&
         (!fresh_proc || allow(ruleset, AT_FDCWD, "/proc", ll::ACCESS_FS_READ_FILE | ll::ACCESS_FS_READ_DIR));
}

bool restrict_by_ruleset(int ruleset) { return ::syscall(ll::SYS_RESTRICT_SELF, ruleset, 0U) == 0; }

}  // namespace peelarc

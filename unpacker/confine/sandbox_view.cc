// The namespaces of a confined run and the view of the file system its
// shells see.
#include "unpacker/confine/sandbox_view.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "unpacker/confine/private_etc.h"

namespace peelarc {
namespace {

// What the shell may read and run: bound read-only at their own paths (a
// symbolic link such as /bin -> usr/bin is made again as it is).
constexpr const char* SYSTEM_DIRS[] = {"usr", "bin", "sbin", "lib", "lib32", "lib64", "libx32", "etc"};

// The only devices in the view.
constexpr const char* DEVICES[] = {"null", "zero", "urandom"};

// What a fresh /proc offers that reaches the kernel as a whole rather than
// the run's own processes: read-only in the view, as root inside the user
// namespace is root to them.
constexpr const char* KERNEL_PROC_ENTRIES[] = {"sys", "sysrq-trigger", "bus", "fs", "irq"};

// Where the view is built before it becomes the root: hidden from the
// shell afterwards like everything else of the old root.
constexpr const char* STAGE = "/tmp";

#ifndef MOUNT_ATTR_RDONLY
constexpr unsigned long long MOUNT_ATTR_RDONLY = 0x1;
constexpr unsigned long long MOUNT_ATTR_NOSUID = 0x2;
constexpr unsigned long long MOUNT_ATTR_NODEV = 0x4;
#endif
#ifndef SYS_mount_setattr
constexpr long SYS_mount_setattr = 442;
#endif
#ifndef SYS_open_tree
constexpr long SYS_open_tree = 428;
constexpr long SYS_move_mount = 429;
#endif
#ifndef OPEN_TREE_CLONE
constexpr unsigned OPEN_TREE_CLONE = 1;
constexpr unsigned OPEN_TREE_CLOEXEC = O_CLOEXEC;
#endif
#ifndef MOVE_MOUNT_F_EMPTY_PATH
constexpr unsigned MOVE_MOUNT_F_EMPTY_PATH = 0x4;
#endif
struct MountAttr {
  unsigned long long attr_set, attr_clr, propagation, userns_fd;
};

bool write_text(const char* path, const char* text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const auto size = static_cast<ssize_t>(std::strlen(text));
  bool written = ::write(fd, text, static_cast<std::size_t>(size)) == size;
  int saved = errno;
  ::close(fd);
  errno = saved;
  return written;
}

// Binds source at target with everything mounted beneath it, then makes
// all of it read-only, no set-user-ID and no devices.
bool bind_read_only(const char* source, const char* target) {
  if (::mount(source, target, nullptr, MS_BIND | MS_REC, nullptr) != 0) return false;
  MountAttr attr = {MOUNT_ATTR_RDONLY | MOUNT_ATTR_NOSUID | MOUNT_ATTR_NODEV, 0, 0, 0};
  if (::syscall(SYS_mount_setattr, AT_FDCWD, target, AT_RECURSIVE, &attr, sizeof attr) == 0) return true;
  // A kernel before mount_setattr: the top mount only, keeping the flags
  // that a user namespace may not clear.
  return ::mount(nullptr, target, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

// Makes every missing directory of path (absolute, beneath the stage).
bool make_path(std::string path) {
  for (std::size_t at = path.find('/', std::strlen(STAGE) + 1); at != std::string::npos; at = path.find('/', at + 1)) {
    path[at] = '\0';
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    path[at] = '/';
  }
  return ::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool add_system_dirs() {
  for (const char* dir : SYSTEM_DIRS) {
    const std::string source = std::string("/") + dir, target = std::string(STAGE) + "/" + dir;
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char link[4096];
      ssize_t length = ::readlink(source.c_str(), link, sizeof link - 1);
      if (length < 0) return false;
      link[length] = '\0';
      if (::symlink(link, target.c_str()) != 0) return false;
    } else if (S_ISDIR(st.st_mode)) {
      if (::mkdir(target.c_str(), 0755) != 0 || !bind_read_only(source.c_str(), target.c_str())) return false;
    }
  }
  return true;
}

bool add_devices() {
  const std::string dev = std::string(STAGE) + "/dev";
  if (::mkdir(dev.c_str(), 0755) != 0 && errno != EEXIST) return false;
  for (const char* name : DEVICES) {
    const std::string source = std::string("/dev/") + name, target = dev + "/" + name;
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  }
  // Scripts write to /dev/stderr; these reach the shell's own descriptors.
  const char* const links[][2] = {
      {"/proc/self/fd", "fd"}, {"/proc/self/fd/0", "stdin"}, {"/proc/self/fd/1", "stdout"}, {"/proc/self/fd/2", "stderr"}};
  for (const auto& link : links)
    if (::symlink(link[0], (dev + "/" + link[1]).c_str()) != 0) return false;
  return true;
}

// What covers an entry of /etc that others may not read: an empty file
// or directory of mode 000, read-only, which root's shell, having no
// capabilities, can neither read nor search ("Permission denied"), as
// under Landlock.
struct Covers {
  std::string file, dir;
};

bool cover(const std::string& source, const std::string& target) {
  return ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::mount(nullptr, target.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                 nullptr) == 0;
}

// Covers each entry beneath dir that others may not read, and each
// directory at the deepest level looked into.
bool cover_private_entries(const std::string& dir, const Covers& covers, int depth) {
  DIR* listing = ::opendir(dir.c_str());
  if (listing == nullptr) return false;
  bool covered = true;
  while (const dirent* entry = ::readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || entry->d_type == DT_LNK) continue;
    struct stat st;
    if (::fstatat(::dirfd(listing), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const std::string place = dir + "/" + name;
    if (S_ISDIR(st.st_mode)) {
      if (world_readable(st) && depth < PRIVATE_ETC_DEPTH)
        covered = cover_private_entries(place, covers, depth + 1) && covered;
      else
        covered = cover(covers.dir, place) && covered;
    } else if (!world_readable(st) && !S_ISLNK(st.st_mode)) {
      covered = cover(covers.file, place) && covered;
    }
  }
  ::closedir(listing);
  return covered;
}

// Covers what others may not read in the view's /etc. The covers are made
// on a scratch tmpfs at scratch, an empty directory that the caller mounts
// on next, so that nothing of them shows but where they cover.
bool cover_private_etc(const std::string& etc, const std::string& scratch) {
  if (::mount("tmpfs", scratch.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0700,size=4k") != 0)
    return false;
  const Covers covers = {scratch + "/file", scratch + "/dir"};
  const int file = ::open(covers.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0);
  bool made = file >= 0 && ::mkdir(covers.dir.c_str(), 0) == 0 && ::chmod(covers.file.c_str(), 0) == 0;
  if (file >= 0) ::close(file);
  struct stat st;
  made = made && (::lstat(etc.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || cover_private_entries(etc, covers, 1));
  return ::umount2(scratch.c_str(), MNT_DETACH) == 0 && made;
}

}  // namespace

pid_t start_in_namespaces(int (*fn)(void*), void* arg) {
  // clone as fork does it: the child goes on from here on a copy of this
  // stack, which is all the checked builds' stack bookkeeping can follow.
  // Only where the flags stand differs between architectures.
  // The network namespace comes later, from map_own_ids.
  const unsigned long flags = CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWUTS | SIGCHLD;
#if defined(__s390x__) || defined(__s390__)
  const long pid = ::syscall(SYS_clone, 0L, flags, 0L, 0L, 0L);
#else
  const long pid = ::syscall(SYS_clone, flags, 0L, 0L, 0L, 0L);
#endif
  if (pid == 0) ::_exit(fn(arg));
  return static_cast<pid_t>(pid);
}

bool map_own_ids(uid_t uid, gid_t gid) {
  // A network namespace takes the kernel milliseconds to make: it is made
  // here, in the new process, while peelarc makes the Landlock rules.
  if (::unshare(CLONE_NEWNET) != 0) return false;
  char map[64];
  // Older kernels have no setgroups file and need none.
  if (!write_text("/proc/self/setgroups", "deny") && errno != ENOENT) return false;
  std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(uid), static_cast<unsigned>(uid));
  if (!write_text("/proc/self/uid_map", map)) return false;
  std::snprintf(map, sizeof map, "%u %u 1\n", static_cast<unsigned>(gid), static_cast<unsigned>(gid));
  return write_text("/proc/self/gid_map", map);
}

const char* shell_temp_dir(const char* unpack_dir) {
  const bool beneath_tmp = std::strncmp(unpack_dir, "/tmp", 4) == 0 && (unpack_dir[4] == '\0' || unpack_dir[4] == '/');
  return beneath_tmp ? "/var/tmp" : "/tmp";
}

bool enter_view(const ViewPlan& plan, ViewMade* made) {
  *made = ViewMade{};
  made->temp_dir = shell_temp_dir(plan.unpack_dir);
  const bool at_root = std::strcmp(plan.unpack_dir, "/") == 0;
  const std::string stage = STAGE, proc = stage + "/proc";
  // Nothing done here reaches the mounts outside.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  // The unpack directory as it is now, taken before the stage covers it:
  // it may be the stage itself (a start in /tmp), or lie beneath it.
  const int unpack_fd = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (unpack_fd < 0) return false;
  const int unpack_tree = static_cast<int>(
      ::syscall(SYS_open_tree, unpack_fd, "", OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC | AT_RECURSIVE | AT_EMPTY_PATH));
  char unpack_source[64];
  std::snprintf(unpack_source, sizeof unpack_source, "/proc/self/fd/%d", unpack_fd);
  // Unpacking at / gives the shell all of it, as the user was warned; the
  // system and /dev are covered again below.
  bool staged = at_root ? ::mount(unpack_source, STAGE, nullptr, MS_BIND | MS_REC, nullptr) == 0
                        : ::mount("tmpfs", STAGE, "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755,size=1m") == 0;
  // The shells' temporary directory, emptied after each of them, and only
  // so large that one filling it fails alone.
  const std::string temp = stage + made->temp_dir;
  if (!staged || !add_system_dirs() || !make_path(temp) ||
      ::mount("tmpfs", temp.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, plan.temp_options) != 0)
    return false;
  if (at_root && ::mount("tmpfs", (stage + "/dev").c_str(), "tmpfs", MS_NOSUID, "mode=0755,size=64k") != 0) return false;
  if (!add_devices()) return false;
  if (!at_root && ::mkdir(proc.c_str(), 0555) != 0) return false;
  if (plan.cover_private_etc && !cover_private_etc(stage + "/etc", proc)) return false;
  made->fresh_proc = ::mount("proc", proc.c_str(), "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0;
  if (made->fresh_proc) {
    // The pid namespace's own limit on pids, which caps processes even for
    // root (the kernel lets root past any limit on a user's processes). A
    // kernel without one per namespace, or a user who may not set it,
    // leaves it as it is.
    if (plan.max_processes > 0) {
      char limit[32];
      std::snprintf(limit, sizeof limit, "%ld\n", plan.max_processes + 1);
      made->processes_capped = write_text((proc + "/sys/kernel/pid_max").c_str(), limit);
    }
    for (const char* entry : KERNEL_PROC_ENTRIES) {
      const std::string place = proc + "/" + entry;
      if (::access(place.c_str(), F_OK) == 0 && !bind_read_only(place.c_str(), place.c_str())) return false;
    }
  }
  if (!at_root) {
    const std::string target = stage + plan.unpack_dir;
    if (!make_path(target)) return false;
    // A kernel before open_tree binds the directory itself, which brings
    // along what is mounted on it since: right unless the stage covers it.
    const bool placed =
        unpack_tree >= 0
            ? ::syscall(SYS_move_mount, unpack_tree, "", AT_FDCWD, target.c_str(), MOVE_MOUNT_F_EMPTY_PATH) == 0
            : ::mount(unpack_source, target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
    if (!placed) return false;
    // The skeleton around the places above takes no new files: the unpack
    // directory's parents among them.
    if (::mount(nullptr, STAGE, nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) return false;
  }
  if (unpack_tree >= 0) ::close(unpack_tree);
  ::close(unpack_fd);
  if (::chdir(STAGE) != 0 || ::syscall(SYS_pivot_root, ".", ".") != 0 || ::umount2(".", MNT_DETACH) != 0)
    return false;
  return ::chdir(plan.unpack_dir) == 0;
}

void temp_options(unsigned long long tmp_bytes, char (&options)[TEMP_OPTIONS_ROOM]) {
  std::snprintf(options, sizeof options, "mode=1777,size=%llu", tmp_bytes);
}

bool enter_own_ipc() { return ::unshare(CLONE_NEWIPC) == 0; }

}  // namespace peelarc

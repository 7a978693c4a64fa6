// Making and removing the private temporary directory of a confined run
// without namespaces.
#include "unpacker/confine/private_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unpacker/program.h"

namespace peelarc {
namespace {

void remove_beneath(int dir_fd, int depth) {
  DIR* dir = ::fdopendir(dir_fd);
  if (dir == nullptr) {
    ::close(dir_fd);
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (::unlinkat(::dirfd(dir), name, 0) == 0 || errno != EISDIR) continue;
    // A directory: opened without following a link put in its place. One
    // the shell closed to its owner is opened up again first; nothing of
    // the shell runs any more to swap it for a link meanwhile.
    int child = depth < 64 ? ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
    struct stat st;
    if (child < 0 && errno == EACCES && ::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(st.st_mode) && ::fchmodat(::dirfd(dir), name, 0700, 0) == 0)
      child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child >= 0) remove_beneath(child, depth + 1);
    ::unlinkat(::dirfd(dir), name, AT_REMOVEDIR);
  }
  ::closedir(dir);
}

}  // namespace

char* make_private_dir(const char* spool_dir) {
  const std::size_t size = std::strlen(spool_dir) + sizeof "/peelarc.XXXXXX";
  auto* name = static_cast<char*>(alloc_or_exit(size));
  std::snprintf(name, size, "%s/peelarc.XXXXXX", spool_dir);
  if (::mkdtemp(name) == nullptr) diagnose(1, errno, "%s", name);
  return name;
}

void empty_tree(const char* path) {
  int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) remove_beneath(dir, 0);
}

void remove_tree(const char* path) {
  int dir = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir >= 0) remove_beneath(dir, 0);
  ::rmdir(path);
}

}  // namespace peelarc

// Both ways of resolving beneath the unpack directory.
#include "unpacker/noshell/beneath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "unpacker/noshell/dialect.h"

namespace peelarc::noshell {
namespace {

// Makes the raw system call with a zeroed open_how, as the kernel refuses one that holds values it
// does not know.
int openat2_beneath(int root, const char* path, int flags, mode_t mode) {
  open_how how = {};
  how.flags = static_cast<unsigned long long>(flags | O_NOFOLLOW | O_CLOEXEC);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long fd;
  // An empty path would give ENOENT, so the directory itself is asked for as ".".
  do fd = ::syscall(SYS_openat2, root, *path != '\0' ? path : ".", &how, sizeof how);
  while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

// Keeps one descriptor, at, on the directory reached so far and opens the next component relative
// to it: for "a/b/f" it opens a, then b in a, then f with the caller's flags. A ".." would be
// followed upward, so path must keep the rule the header gives.
int walk_beneath(int root, const char* path, int flags, mode_t mode) {
  // This bound also lets any one component, with its NUL, fit in name below.
  if (std::strlen(path) >= MOST_PATH_BYTES) {
    errno = ENAMETOOLONG;
    return -1;
  }
  // A descriptor of its own, so that the loop can close at on each turn and leave the caller's
  // root open.
  int at = ::openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0) return -1;
  const char* component = path;
  for (;;) {
    const char* slash = std::strchr(component, '/');
    if (slash == nullptr) break;
    char name[MOST_PATH_BYTES];
    const std::size_t size = static_cast<std::size_t>(slash - component);
    std::memcpy(name, component, size);
    name[size] = '\0';
    // O_NOFOLLOW with O_PATH opens a link itself, which O_DIRECTORY then refuses.
    int next = ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int saved = errno;
    ::close(at);
    if (next < 0) {
      errno = saved;
      return -1;
    }
    at = next;
    component = slash + 1;
  }
  int fd;
  // Reached for "" or a path that ends in a slash: what is opened is the directory the walk stands
  // in.
  if (*component == '\0') {
    fd = ::openat(at, ".", flags | O_CLOEXEC, mode);
  } else {
    do fd = ::openat(at, component, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
  }
  const int saved = errno;
  ::close(at);
  errno = saved;
  return fd;
}

arcwares::VariantList<Resolver, 2> find_resolvers() {
  arcwares::VariantList<Resolver, 2> list;
  // A probe of the directory itself: ENOSYS (an old kernel) or a filter's
  // refusal leaves the walk alone.
  int probe = openat2_beneath(AT_FDCWD, "", O_PATH | O_DIRECTORY, 0);
  if (probe >= 0) {
    ::close(probe);
    list.add("openat2", Resolver::OPENAT2);
  }
  list.add("walk", Resolver::WALK);
  return list;
}

}  // namespace

const arcwares::VariantList<Resolver, 2>& usable_resolvers() {
  static const arcwares::VariantList<Resolver, 2> list = find_resolvers();
  return list;
}

Resolver chosen_resolver() { return usable_resolvers().fastest().use; }

int open_beneath(Resolver resolver, int root, const char* path, int flags, mode_t mode) {
  return resolver == Resolver::OPENAT2 ? openat2_beneath(root, path, flags, mode)
                                       : walk_beneath(root, path, flags, mode);
}

// Splits at the last slash: "a/b/f" gives a descriptor on a/b and the leaf "f", while "f" gives
// one on root. *leaf points into path, so it lasts only as long as path does.
int open_parent_beneath(Resolver resolver, int root, const char* path, const char** leaf) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    *leaf = path;
    return open_beneath(resolver, root, "", O_PATH | O_DIRECTORY);
  }
  char parent[MOST_PATH_BYTES];
  const std::size_t size = static_cast<std::size_t>(slash - path);
  if (size >= sizeof parent) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(parent, path, size);
  parent[size] = '\0';
  *leaf = slash + 1;
  return open_beneath(resolver, root, parent, O_PATH | O_DIRECTORY);
}

int stat_beneath(Resolver resolver, int root, const char* path, struct stat* st) {
  // The unpack directory has no leaf to look up in a parent, so root itself is asked.
  if (*path == '\0') return ::fstat(root, st);
  const char* leaf;
  const int parent = open_parent_beneath(resolver, root, path, &leaf);
  if (parent < 0) return -1;
  const int result = ::fstatat(parent, leaf, st, AT_SYMLINK_NOFOLLOW);
  const int saved = errno;
  ::close(parent);
  errno = saved;
  return result;
}

}  // namespace peelarc::noshell

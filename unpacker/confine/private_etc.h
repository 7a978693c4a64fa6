#pragma once

// Which entries of /etc a confined shell may read: those that others may
// read. Shadow files, sudoers and host keys stay closed to it, root's
// shell included, whichever layer closes them (Landlock's rules, or the
// view's covers where there is no Landlock).

#include <sys/stat.h>

namespace peelarc {

// How deep /etc is looked into; a directory at that depth stays closed
// unless it is wholly world-readable, which is not looked into either.
inline constexpr int PRIVATE_ETC_DEPTH = 8;

// Whether others may read the entry st describes (list and search it, for
// a directory). A symbolic link names its target, whose own look decides.
inline bool world_readable(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return true;
  if (S_ISDIR(st.st_mode)) return (st.st_mode & (S_IROTH | S_IXOTH)) == (S_IROTH | S_IXOTH);
  return (st.st_mode & S_IROTH) != 0;
}

}  // namespace peelarc

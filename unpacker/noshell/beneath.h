#pragma once

// Opening paths beneath the unpack directory and never through a symbolic
// link: openat2 with RESOLVE_BENEATH and RESOLVE_NO_SYMLINKS where the
// kernel has it, else a walk of one component at a time, each opened with
// O_NOFOLLOW. Paths here are the planner's: relative to the unpack
// directory, with no empty, "." or ".." component; "" is the directory itself.

#include <sys/stat.h>
#include <sys/types.h>

#include "common/variant_list.h"

namespace peelarc::noshell {

enum class Resolver {
  OPENAT2,  // one call, the kernel refusing any link and any way out
  WALK,     // a component at a time, O_NOFOLLOW at each
};

// The resolvers this kernel can run, the strongest first; found once.
const arcwares::VariantList<Resolver, 2>& usable_resolvers();

// The resolver peelarc uses: the first usable one.
Resolver chosen_resolver();

// Opens path beneath root with flags (O_NOFOLLOW and O_CLOEXEC are always
// added) and, for O_CREAT, mode. Gives the descriptor, or -1 with errno:
// ELOOP or ENOTDIR where a symbolic link stands on the way.
int open_beneath(Resolver resolver, int root, const char* path, int flags, mode_t mode = 0);

// Opens (O_PATH) the directory that holds path's last component, and
// points *leaf at that component. Gives -1 with errno set, as open_beneath.
int open_parent_beneath(Resolver resolver, int root, const char* path, const char** leaf);

// Fills *st for path beneath root without following a link at its end.
// Gives 0, or -1 with errno set (ELOOP or ENOTDIR: a link on the way).
int stat_beneath(Resolver resolver, int root, const char* path, struct stat* st);

}  // namespace peelarc::noshell

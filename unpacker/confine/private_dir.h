#pragma once

// The private temporary directory a confined run makes where it has no
// namespaces, in place of a /tmp of the shells' own, emptied after each
// shell and removed at the end, whatever the shells left in it.

namespace peelarc {

// Makes a new directory "<spool_dir>/peelarc.XXXXXX" that only its owner
// may enter, and gives its name (allocated; never freed), or ends the
// program with the name and the reason.
char* make_private_dir(const char* spool_dir);

// Removes path and everything beneath it without following a symbolic
// link, whatever the shell left there.
void remove_tree(const char* path);

// Removes everything beneath path, as remove_tree does, and keeps path.
void empty_tree(const char* path);

}  // namespace peelarc

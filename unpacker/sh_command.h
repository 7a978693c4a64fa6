#pragma once

// The one command line every archive's shell is started with, whoever
// starts it: "sh", or "sh -s - -c" under the overwrite setting, found on
// PATH.

namespace peelarc {

// Puts into path (PATH_MAX bytes) the sh that execvp would run now: in
// the first directory of PATH that holds one this process may execute.
// Gives false, leaving the search to exec_sh, where PATH is not set, no
// directory holds such an sh, or a relative one (whose meaning moves with
// the working directory) comes before it.
bool find_sh(char* path);

// Replaces this process with sh on the command line the overwrite setting
// asks for: the file `found` (from find_sh) where given, else, or where it
// can no longer be run, the sh a search of PATH finds. Only makes system
// calls, so a child of vfork may call it. Returns only when sh could not
// be run, with errno telling why.
void exec_sh(bool overwrite, const char* found = nullptr);

}  // namespace peelarc

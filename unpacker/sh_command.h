#pragma once

// The one command line every archive's shell is started with, whoever
// starts it: "sh", or "sh -s - -c" under the overwrite setting, found on
// PATH.

namespace peelarc {

// Replaces this process with sh on the command line the overwrite setting
// asks for. Only makes system calls, so a child of vfork may call it.
// Returns only when sh could not be run, with errno telling why.
void exec_sh(bool overwrite);

}  // namespace peelarc

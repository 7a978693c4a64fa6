#pragma once

// Handing each archive of one input to a shell of its own, through the
// runner the driver chose, or listing it instead under --list.

#include <cstdio>

#include "unpacker/program.h"
#include "unpacker/script_runner.h"

namespace peelarc {

// Unpacks every archive in input: for each script found, writes the name
// line "<display name>:\n", starts a shell through runner (as "sh -s - -c"
// under the overwrite setting), copies the archive into it and waits for
// the shell. Under list_only each archive is listed instead and runner is
// not used.
void feed_input_to_shell(const char* display_name, std::FILE* input, const ProgramSettings& settings,
                         ScriptRunner& runner);

}  // namespace peelarc

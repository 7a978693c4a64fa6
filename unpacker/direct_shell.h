#pragma once

// The plain way an archive's script goes: into a shell that peelarc starts
// itself, with nothing between the two but the pipe.

#include "unpacker/script_runner.h"

namespace peelarc {

// Starts sh, found on PATH, with a pipe on its standard input. It gets
// nothing else beyond what peelarc's standard output and error are, and
// peelarc's environment, working directory and signal dispositions (a
// caught signal is the default there). Waiting ends with the shell.
class DirectShell final : public ScriptRunner {
 public:
  ShellStartFailure start(bool overwrite, ShellProcess* shell) override;
  void wait(ShellProcess* shell) override;
};

}  // namespace peelarc

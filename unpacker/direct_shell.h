#pragma once

// The plain way an archive's script goes: into a shell that peelarc starts
// itself, with nothing between the two but the pipe.

#include <climits>

#include "unpacker/script_runner.h"

namespace peelarc {

// Starts sh, found on PATH, with a pipe on its standard input. It gets
// nothing else beyond what peelarc's standard output and error are, and
// peelarc's environment, working directory and signal dispositions (a
// caught signal is the default there). Waiting ends with the shell.
// The sh found on PATH at the first start serves every later one.
class DirectShell final : public ScriptRunner {
 public:
  ShellStartFailure start(bool overwrite, ShellProcess* shell) override;
  void wait(ShellProcess* shell) override;

 private:
  // find_sh's answer at the first start; empty where it gave none.
  char sh_[PATH_MAX] = {};
  bool looked_for_sh_ = false;
};

}  // namespace peelarc

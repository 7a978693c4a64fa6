#pragma once

// Where an archive's script goes: the one seam between handing archives
// over and what takes them. The driver chooses the runner once per run
// (a shell started directly, or one started inside the confinement), and
// the hand-off only ever starts and waits through it, never asking which
// it has.

#include <cstdio>
#include <sys/types.h>

namespace peelarc {

// Why what takes an archive's script could not be started.
enum class ShellStartFailure {
  NONE,
  START,    // no pipe, no process, or sh could not be run
  CONFINE,  // the shell's process could not be confined
};

// The message that reports failure, as the catalogue holds it (translate
// it to show it): "Starting `sh' process" or "Cannot confine the shell".
const char* start_failure_message(ShellStartFailure failure);

// One archive's script on its way: what start fills in and wait ends.
struct ShellProcess {
  pid_t pid = -1;  // the process that reads the script
  int input = -1;  // the write end of the pipe on its standard input; whoever takes it over closes it
  // Where the script comes from, set by the hand-off before start, for a
  // runner that names the input and its lines in messages of its own.
  const char* display_name = nullptr;
  std::FILE* source = nullptr;  // the input, at the script's first byte until the copy begins
};

class ScriptRunner {
 public:
  // Starts what takes one archive's script, "sh" or, under overwrite,
  // "sh -s - -c". Gives NONE with *shell filled in, or why it failed with
  // errno set and nothing left running.
  virtual ShellStartFailure start(bool overwrite, ShellProcess* shell) = 0;

  // Closes the shell's input, if still open, and waits until the shell,
  // and whatever the runner ends with it, has ended.
  virtual void wait(ShellProcess* shell) = 0;

 protected:
  ~ScriptRunner() = default;
};

}  // namespace peelarc

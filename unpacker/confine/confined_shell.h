#pragma once

// The runner of a confined run: each archive's shell is started by the
// warden, inside every layer it stands in, on a pipe as a plain shell gets
// one, with pipes of its own for its output and error, which peelarc
// copies on to its own (terminal_relay.h).

#include "unpacker/confine/terminal_relay.h"
#include "unpacker/confine/warden_client.h"
#include "unpacker/script_runner.h"

namespace peelarc {

class ConfinedShell final : public ScriptRunner {
 public:
  // Starts every shell through warden, which stands, from now on;
  // terminal says which of peelarc's standard output and error are terminals.
  void attach(Warden* warden, TerminalSides terminal);

  ShellStartFailure start(bool overwrite, ShellProcess* shell) override;
  void wait(ShellProcess* shell) override;

  // Whether a shell has started and not yet been waited for.
  bool shell_running() const { return shell_running_; }

 private:
  Warden* warden_ = nullptr;
  TerminalSides terminal_;
  ShellRelay relay_;  // one shell runs at a time
  bool shell_running_ = false;
};

}  // namespace peelarc

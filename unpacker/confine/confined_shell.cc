// Starting each archive's shell through the warden, its output relayed to a
// terminal where it would reach one.
#include "unpacker/confine/confined_shell.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace peelarc {

void ConfinedShell::attach(Warden* warden, TerminalSides terminal) {
  warden_ = warden;
  terminal_ = terminal;
}

ShellStartFailure ConfinedShell::start(bool overwrite, ShellProcess* shell) {
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return ShellStartFailure::START;
  int output, error;
  if (!open_relay(terminal_, &relay_, &output, &error)) {
    const int saved = errno;
    ::close(input[0]);
    ::close(input[1]);
    errno = saved;
    return ShellStartFailure::START;
  }
  ShellStartFailure started = warden_start_shell(*warden_, overwrite, input[0], output, error);
  const int saved = errno;
  ::close(input[0]);
  if (output != 1) ::close(output);
  if (error != 2 && error != output) ::close(error);
  if (started == ShellStartFailure::NONE && !start_relay(&relay_)) {
    // Without its reader the shell's output would fill the pipe and stop it.
    ::close(input[1]);
    warden_wait_for_shell(*warden_);
    finish_relay(&relay_);
    return ShellStartFailure::START;
  }
  if (started != ShellStartFailure::NONE) {
    finish_relay(&relay_);
    ::close(input[1]);
    errno = saved;
    return started;
  }
  // The warden's shell is no child of peelarc's: only the pipe is ours.
  shell->pid = -1;
  shell->input = input[1];
  shell_running_ = true;
  return ShellStartFailure::NONE;
}

void ConfinedShell::wait(ShellProcess* shell) {
  if (shell->input >= 0) ::close(shell->input);
  shell->input = -1;
  warden_wait_for_shell(*warden_);
  shell_running_ = false;
  finish_relay(&relay_);
}

}  // namespace peelarc

// Starting each archive's shell through the warden, on pipes of its own
// for its output and error, and waiting until all it wrote is copied on.
#include "unpacker/confine/confined_shell.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace peelarc {
namespace {

void close_keeping_errno(int fd) {
  const int saved = errno;
  ::close(fd);
  errno = saved;
}

}  // namespace

void ConfinedShell::attach(Warden* warden, TerminalSides terminal) {
  warden_ = warden;
  terminal_ = terminal;
}

ShellStartFailure ConfinedShell::start(bool overwrite, ShellProcess* shell) {
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return ShellStartFailure::START;
  int output = -1, error = -1;
  // The relay runs before the shell does: a shell that writes at once
  // finds its reader there, and the thread starts while the warden forks.
  if (!open_relay(terminal_, &relay_, &output, &error) || !start_relay(&relay_)) {
    if (relay_.count > 0) {
      close_keeping_errno(output);
      if (error != output) close_keeping_errno(error);
      finish_relay(&relay_);
    }
    close_keeping_errno(input[0]);
    close_keeping_errno(input[1]);
    return ShellStartFailure::START;
  }
  const ShellStartFailure started = warden_start_shell(*warden_, overwrite, input[0], output, error);
  const int saved = errno;
  // From here the shell holds the only write ends: the relay ends with it.
  ::close(input[0]);
  ::close(output);
  if (error != output) ::close(error);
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
  // Whatever the shell wrote is at its place before the next name line.
  finish_relay(&relay_);
}

}  // namespace peelarc

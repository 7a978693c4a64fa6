// Starting an archive's shell directly, by vfork and exec, and waiting for it.
#include "unpacker/direct_shell.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unpacker/sh_command.h"

namespace peelarc {
namespace {

// Runs in the shell's process, which shares peelarc's memory until its
// exec (vfork): it only makes system calls. A failed start is reported
// through report, a pipe that the exec closes, as the only safe way back.
[[noreturn]] void become_shell(bool overwrite, const char* sh, int pipe_read, int report) {
  // dup2 leaves the copy open across exec; every other descriptor peelarc
  // holds is close-on-exec.
  bool ready = pipe_read == 0 ? ::fcntl(0, F_SETFD, 0) == 0 : ::dup2(pipe_read, 0) == 0;
  if (ready) exec_sh(overwrite, sh);
  const int errnum = errno;
  ssize_t written = ::write(report, &errnum, sizeof errnum);
  static_cast<void>(written);
  ::_exit(127);
}

}  // namespace

ShellStartFailure DirectShell::start(bool overwrite, ShellProcess* shell) {
  if (!looked_for_sh_) {
    looked_for_sh_ = true;
    if (!find_sh(sh_)) sh_[0] = '\0';
  }
  int shell_pipe[2], report[2];
  if (::pipe2(shell_pipe, O_CLOEXEC) != 0) return ShellStartFailure::START;
  if (::pipe2(report, O_CLOEXEC) != 0) {
    const int saved = errno;
    ::close(shell_pipe[0]);
    ::close(shell_pipe[1]);
    errno = saved;
    return ShellStartFailure::START;
  }
  // vfork: peelarc waits until the shell's process has exec'd sh or given
  // up, and no page of peelarc is copied for a process that is about to
  // replace them all, which is most of the cost of a tiny archive.
  const pid_t pid = ::vfork();
  if (pid == 0) become_shell(overwrite, sh_[0] != '\0' ? sh_ : nullptr, shell_pipe[0], report[1]);
  const int fork_errno = errno;
  ::close(shell_pipe[0]);
  ::close(report[1]);
  int errnum = 0;
  const bool failed = pid < 0 || ::read(report[0], &errnum, sizeof errnum) == static_cast<ssize_t>(sizeof errnum);
  ::close(report[0]);
  if (!failed) {
    shell->pid = pid;
    shell->input = shell_pipe[1];
    return ShellStartFailure::NONE;
  }
  ::close(shell_pipe[1]);
  if (pid < 0) {
    errno = fork_errno;
    return ShellStartFailure::START;
  }
  ShellProcess gone;
  gone.pid = pid;
  wait(&gone);
  errno = errnum;
  return ShellStartFailure::START;
}

void DirectShell::wait(ShellProcess* shell) {
  if (shell->input >= 0) ::close(shell->input);
  shell->input = -1;
  int status;
  while (shell->pid > 0 && ::waitpid(shell->pid, &status, 0) < 0 && errno == EINTR) {
  }
  shell->pid = -1;
}

}  // namespace peelarc

#include "unpacker/shell_process.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unpacker/confinement.h"

namespace peelarc {
namespace {

// Runs in the shell's process, which shares peelarc's memory until its
// exec (vfork): it only makes system calls. A failed start is reported
// through report, a pipe that the exec closes, as the only safe way back.
[[noreturn]] void become_shell(bool overwrite, int pipe_read, int report) {
  // dup2 leaves the copy open across exec; every other descriptor peelarc
  // holds is close-on-exec.
  bool ready = pipe_read == 0 ? ::fcntl(0, F_SETFD, 0) == 0 : ::dup2(pipe_read, 0) == 0;
  if (ready) {
    char sh[] = "sh", s[] = "-s", dash[] = "-", c[] = "-c";
    char* plain_argv[] = {sh, nullptr};
    char* overwrite_argv[] = {sh, s, dash, c, nullptr};
    ::execvp("sh", overwrite ? overwrite_argv : plain_argv);
  }
  const int errnum = errno;
  ssize_t written = ::write(report, &errnum, sizeof errnum);
  static_cast<void>(written);
  ::_exit(127);
}

}  // namespace

ShellStartFailure start_shell(bool overwrite, const Confinement* confinement, ShellProcess* shell) {
  if (confinement != nullptr) return start_confined_shell(*confinement, overwrite, shell);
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
  if (pid == 0) become_shell(overwrite, shell_pipe[0], report[1]);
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
  wait_for_shell(nullptr, &gone);
  errno = errnum;
  return ShellStartFailure::START;
}

void wait_for_shell(const Confinement* confinement, ShellProcess* shell) {
  if (shell->confined) {
    wait_for_confined_shell(*confinement, shell);
    return;
  }
  if (shell->input >= 0) ::close(shell->input);
  shell->input = -1;
  int status;
  while (shell->pid > 0 && ::waitpid(shell->pid, &status, 0) < 0 && errno == EINTR) {
  }
  shell->pid = -1;
}

}  // namespace peelarc

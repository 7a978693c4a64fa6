#include "unpacker/shell_process.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "unpacker/confinement.h"

namespace peelarc {
namespace {

// What the shell's process tells peelarc when it cannot become sh.
struct ChildReport {
  ShellStartFailure failure;
  int errnum;
};

[[noreturn]] void child_fails(int report_fd, ShellStartFailure failure) {
  ChildReport report = {failure, errno};
  arcwares::write_all(report_fd, &report, sizeof report);
  ::_exit(127);
}

[[noreturn]] void become_shell(bool overwrite, int ruleset, int pipe_read, int report_fd) {
  // dup2 leaves the copy open across exec; every other descriptor peelarc
  // holds is close-on-exec.
  if (pipe_read != 0 && ::dup2(pipe_read, 0) < 0) child_fails(report_fd, ShellStartFailure::START);
  if (pipe_read == 0 && ::fcntl(0, F_SETFD, 0) < 0) child_fails(report_fd, ShellStartFailure::START);
  if (ruleset >= 0 && !confine_this_process(ruleset)) child_fails(report_fd, ShellStartFailure::CONFINE);
  char sh[] = "sh", s[] = "-s", dash[] = "-", c[] = "-c";
  char* plain_argv[] = {sh, nullptr};
  char* overwrite_argv[] = {sh, s, dash, c, nullptr};
  ::execvp("sh", overwrite ? overwrite_argv : plain_argv);
  child_fails(report_fd, ShellStartFailure::START);
}

void close_keeping_errno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

}  // namespace

ShellStartFailure start_shell(bool overwrite, int ruleset, ShellProcess* shell) {
  int shell_pipe[2];
  if (::pipe2(shell_pipe, O_CLOEXEC) != 0) return ShellStartFailure::START;
  // Closed by the exec that succeeds: a report read from it is a failure.
  int report_pipe[2];
  if (::pipe2(report_pipe, O_CLOEXEC) != 0) {
    close_keeping_errno(shell_pipe[0]);
    close_keeping_errno(shell_pipe[1]);
    return ShellStartFailure::START;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(shell_pipe[1]);
    ::close(report_pipe[0]);
    become_shell(overwrite, ruleset, shell_pipe[0], report_pipe[1]);
  }
  const int fork_errno = errno;
  ::close(shell_pipe[0]);
  ::close(report_pipe[1]);
  ChildReport report = {ShellStartFailure::START, fork_errno};
  ssize_t got = pid < 0 ? 0 : arcwares::read_full(report_pipe[0], &report, sizeof report);
  ::close(report_pipe[0]);
  if (pid > 0 && got == 0) {
    shell->pid = pid;
    shell->input = shell_pipe[1];
    return ShellStartFailure::NONE;
  }
  ::close(shell_pipe[1]);
  if (pid > 0) {
    ShellProcess failed = {pid, -1};
    wait_for_shell(&failed);
  }
  errno = report.errnum;
  return report.failure;
}

void wait_for_shell(ShellProcess* shell) {
  if (shell->input >= 0) ::close(shell->input);
  shell->input = -1;
  int status;
  while (::waitpid(shell->pid, &status, 0) < 0 && errno == EINTR) {
  }
  shell->pid = -1;
}

}  // namespace peelarc

#include "unpacker/shell_process.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unpacker/confinement.h"

namespace peelarc {
namespace {

// What the shell's process leaves for peelarc when it cannot become sh.
// The process shares peelarc's memory until its exec (vfork), so it is
// written straight into peelarc's record.
struct ChildReport {
  ShellStartFailure failure;
  int errnum;
};

[[noreturn]] void child_fails(volatile ChildReport* report, ShellStartFailure failure) {
  report->errnum = errno;
  report->failure = failure;
  ::_exit(127);
}

// Runs in the shell's process, on peelarc's memory until the exec: it only
// makes system calls and writes the report.
[[noreturn]] void become_shell(bool overwrite, int ruleset, int pipe_read, volatile ChildReport* report) {
  // dup2 leaves the copy open across exec; every other descriptor peelarc
  // holds is close-on-exec.
  if (pipe_read != 0 && ::dup2(pipe_read, 0) < 0) child_fails(report, ShellStartFailure::START);
  if (pipe_read == 0 && ::fcntl(0, F_SETFD, 0) < 0) child_fails(report, ShellStartFailure::START);
  if (ruleset != NO_SHELL_RULESET && !confine_this_process(ruleset)) child_fails(report, ShellStartFailure::CONFINE);
  char sh[] = "sh", s[] = "-s", dash[] = "-", c[] = "-c";
  char* plain_argv[] = {sh, nullptr};
  char* overwrite_argv[] = {sh, s, dash, c, nullptr};
  ::execvp("sh", overwrite ? overwrite_argv : plain_argv);
  child_fails(report, ShellStartFailure::START);
}

}  // namespace

ShellStartFailure start_shell(bool overwrite, int ruleset, ShellProcess* shell) {
  int shell_pipe[2];
  if (::pipe2(shell_pipe, O_CLOEXEC) != 0) return ShellStartFailure::START;
  volatile ChildReport report = {ShellStartFailure::NONE, 0};
  // vfork: peelarc waits until the shell's process has exec'd sh or given
  // up, and no page of peelarc is copied for a process that is about to
  // replace them all, which is most of the cost of a tiny archive.
  const pid_t pid = ::vfork();
  if (pid == 0) become_shell(overwrite, ruleset, shell_pipe[0], &report);
  const int fork_errno = errno;
  ::close(shell_pipe[0]);
  if (pid > 0 && report.failure == ShellStartFailure::NONE) {
    shell->pid = pid;
    shell->input = shell_pipe[1];
    return ShellStartFailure::NONE;
  }
  ::close(shell_pipe[1]);
  if (pid < 0) {
    errno = fork_errno;
    return ShellStartFailure::START;
  }
  ShellProcess failed = {pid, -1};
  wait_for_shell(&failed);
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

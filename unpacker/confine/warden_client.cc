// peelarc's side of the warden: launching it and asking it for shells.
#include "unpacker/confine/warden_client.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unpacker/confine/reaping.h"
#include "unpacker/confine/sandbox_view.h"

namespace peelarc {

bool launch_warden(const WardenPlan& plan, Warden* warden) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  // Read by the new process, which in new namespaces shares no copy of
  // this one's stack: it must outlive this call.
  static WardenStart start;
  start = {plan, ends[1]};
  pid_t pid = plan.namespaces ? start_in_namespaces(run_warden, &start) : ::fork();
  if (pid == 0) run_warden(&start);
  const int saved = errno;
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    errno = saved;
    return false;
  }
  warden->pid = pid;
  warden->control = ends[0];
  warden->failed_at = WardenStep::NONE;
  return true;
}

bool await_warden(Warden* warden, int ruleset, Layers* layers) {
  // A warden that failed before it took the rule set has said why.
  send_message(warden->control, {.kind = WardenMessage::RULESET}, &ruleset, ruleset >= 0 ? 1 : 0);
  // A warden that ended without a word failed at its start.
  const WardenRecord unsaid = {.kind = WardenMessage::SETUP, .errnum = EIO, .step = WardenStep::START};
  WardenRecord setup = unsaid;
  if (!receive_message(warden->control, WardenMessage::SETUP, &setup)) setup = unsaid;
  if (setup.step != WardenStep::NONE) {
    warden->failed_at = setup.step;
    stop_warden(warden);
    errno = setup.errnum;
    return false;
  }
  *layers = layers_of(setup);
  return true;
}

ShellStartFailure warden_start_shell(const Warden& warden, bool overwrite, int input, int output, int error) {
  const int fds[3] = {input, output, error};
  WardenRecord started;
  if (!send_message(warden.control, {.kind = WardenMessage::START_SHELL, .overwrite = overwrite ? 1 : 0}, fds, 3) ||
      !receive_message(warden.control, WardenMessage::SHELL_STARTED, &started)) {
    // A warden that has gone cannot start anything confined.
    errno = EPIPE;
    return ShellStartFailure::CONFINE;
  }
  errno = started.errnum;
  return static_cast<ShellStartFailure>(started.failure);
}

void warden_wait_for_shell(const Warden& warden) {
  WardenRecord ended;
  if (receive_message(warden.control, WardenMessage::SHELL_ENDED, &ended)) return;
  // Once the warden is reaped, everything it left has come to peelarc.
  while (warden.pid > 0 && ::waitpid(warden.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  end_children(warden.orphans);
}

void stop_warden(Warden* warden) {
  if (warden->control >= 0) ::close(warden->control);
  if (warden->pid > 0)
    while (::waitpid(warden->pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  warden->control = -1;
  warden->pid = -1;
}

}  // namespace peelarc

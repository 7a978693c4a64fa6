// The warden's body: its layers applied in order, then a shell for each
// request, and the end of whatever each shell left.
#include "unpacker/confine/warden.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unpacker/confine/landlock_rules.h"
#include "unpacker/confine/privileges.h"
#include "unpacker/confine/sandbox_view.h"
#include "unpacker/confine/syscall_filter.h"
#include "unpacker/confine/warden_protocol.h"
#include "unpacker/script_runner.h"
#include "unpacker/sh_command.h"

extern char** environ;

namespace peelarc {
namespace {

// The one way out of a setup that cannot go on: peelarc learns which step
// stopped it and why, if it still listens.
[[noreturn]] void fail_at(int control, WardenStep step) {
  WardenRecord setup = {.kind = WardenMessage::SETUP, .errnum = errno != 0 ? errno : EIO, .step = step};
  send_message(control, setup);
  ::_exit(1);
}

// Moves fd to target, closed on exec.
bool move_to(int fd, int target) { return fd == target || ::dup3(fd, target, O_CLOEXEC) == target; }

// Ends everything the last shell left: in a pid namespace of its own, all
// processes but the warden; else its children, over and over, as orphans
// of those it ends come to it.
void end_leftovers(const Layers& layers) {
  if (layers.namespaces) ::kill(-1, SIGKILL);
  for (;;) {
    if (!layers.namespaces && layers.reaper) {
      char list[4096];
      ssize_t got = ::pread(WARDEN_CHILDREN_FD, list, sizeof list - 1, 0);
      list[got > 0 ? got : 0] = '\0';
      for (char* at = list; *at != '\0';) {
        char* end;
        long pid = std::strtol(at, &end, 10);
        if (end == at) break;
        if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
        at = end;
      }
    }
    if (::waitpid(-1, nullptr, 0) < 0 && errno != EINTR) return;
  }
}

// Runs in the shell's process, a child of vfork: only system calls until
// the exec. A start that fails is reported through report as a
// SHELL_STARTED record.
[[noreturn]] void become_shell(bool overwrite, int abi, const int* fds, int report) {
  // A session of its own: no controlling terminal, and out of reach of the
  // terminal's signals.
  if (::setsid() < 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) ::_exit(127);
  const bool scoped = scope_to_own_domain(abi);
  const int scope_errno = errno;
  for (int i = 0; i < 3; ++i)
    if (::dup2(fds[i], i) != i) ::_exit(127);
  if (!move_to(report, SHELL_REPORT_FD)) ::_exit(127);
  close_descriptors_from(SHELL_REPORT_FD + 1);
  WardenRecord failed = {.kind = WardenMessage::SHELL_STARTED, .errnum = scope_errno,
                         .failure = static_cast<int>(ShellStartFailure::CONFINE)};
  if (scoped) {
    exec_sh(overwrite);
    failed.errnum = errno;
    failed.failure = static_cast<int>(ShellStartFailure::START);
  }
  ssize_t written = ::write(SHELL_REPORT_FD, &failed, sizeof failed);
  static_cast<void>(written);
  ::_exit(127);
}

// Starts one shell on the descriptors it was handed, answers, waits.
void serve_one(bool overwrite, const int* fds, const Layers& layers) {
  int report[2];
  WardenRecord started = {.kind = WardenMessage::SHELL_STARTED,
                          .failure = static_cast<int>(ShellStartFailure::NONE)};
  pid_t pid = -1;
  if (::pipe2(report, O_CLOEXEC) != 0) {
    started.failure = static_cast<int>(ShellStartFailure::START);
    started.errnum = errno;
  } else {
    // vfork, as for an unconfined shell: the process only makes system
    // calls until its exec, and nothing of the warden is copied for it.
    pid = ::vfork();
    if (pid == 0) become_shell(overwrite, layers.landlock_abi, fds, report[1]);
    if (pid < 0) {
      started.failure = static_cast<int>(ShellStartFailure::START);
      started.errnum = errno;
    }
    ::close(report[1]);
    if (pid < 0) ::close(report[0]);
  }
  for (int i = 0; i < 3; ++i) ::close(fds[i]);
  if (pid > 0) {
    // Nothing to read: the exec closed the report, and sh runs.
    WardenRecord failed;
    if (::read(report[0], &failed, sizeof failed) == static_cast<ssize_t>(sizeof failed)) started = failed;
    ::close(report[0]);
  }
  send_message(WARDEN_CONTROL_FD, started);
  if (pid > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    end_leftovers(layers);
  }
  if (started.failure == static_cast<int>(ShellStartFailure::NONE))
    send_message(WARDEN_CONTROL_FD, {.kind = WardenMessage::SHELL_ENDED});
}

[[noreturn]] void serve(const Layers& layers) {
  for (;;) {
    WardenRecord request;
    int fds[3];
    // peelarc has gone, or speaks nonsense: nothing is left to do.
    if (!receive_message(WARDEN_CONTROL_FD, WardenMessage::START_SHELL, &request, fds, 3)) ::_exit(0);
    serve_one(request.overwrite != 0, fds, layers);
  }
}

}  // namespace

// Every layer, in the order it must be applied: what needs privileges in
// the new namespaces comes first; the rules that take them away come last.
int run_warden(void* argument) {
  const WardenStart& start = *static_cast<WardenStart*>(argument);
  const WardenPlan& plan = start.plan;
  Layers layers;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  // Nothing of peelarc's reaches the shells but what each request hands over.
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0 || !move_to(start.control, WARDEN_CONTROL_FD)) fail_at(start.control, WardenStep::START);
  for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);

  // 1. Namespaces and the view, or a reaper of its own.
  bool fresh_proc = false;
  const char* temp_dir = plan.temp_dir;
  if (plan.namespaces) {
    if (!map_own_ids(plan.uid, plan.gid) || !enter_view(plan.unpack_dir, &fresh_proc))
      fail_at(WARDEN_CONTROL_FD, WardenStep::NAMESPACES);
    temp_dir = "/tmp";
    layers.namespaces = true;
  } else {
    char children[64];
    std::snprintf(children, sizeof children, "/proc/self/task/%d/children", static_cast<int>(::getpid()));
    int list = ::open(children, O_RDONLY | O_CLOEXEC);
    layers.reaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0 && list >= 0 && move_to(list, WARDEN_CHILDREN_FD);
  }
  environ = shell_environment(environ, temp_dir);
  close_descriptors_from(layers.reaper ? WARDEN_CHILDREN_FD + 1 : WARDEN_CONTROL_FD + 1);

  // 2. Landlock, by the rule set peelarc made, completed here.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail_at(WARDEN_CONTROL_FD, WardenStep::NO_NEW_PRIVS);
  WardenRecord given;
  int ruleset = -1;
  const bool has_ruleset = plan.landlock_abi >= 1;
  if (!receive_message(WARDEN_CONTROL_FD, WardenMessage::RULESET, &given, &ruleset, has_ruleset ? 1 : 0))
    fail_at(WARDEN_CONTROL_FD, WardenStep::RULESET);
  if (has_ruleset) {
    if (!add_private_places(ruleset, plan.landlock_abi, temp_dir, fresh_proc) || !restrict_by_ruleset(ruleset))
      fail_at(WARDEN_CONTROL_FD, WardenStep::LANDLOCK);
    ::close(ruleset);
    layers.landlock_abi = plan.landlock_abi;
  }

  // 3. Capabilities: none, for good.
  if (!drop_all_capabilities()) fail_at(WARDEN_CONTROL_FD, WardenStep::CAPABILITIES);

  // 4. The system call filter, which also forbids what the steps above did.
  layers.syscall_filter = load_syscall_filter();

  // Its memory and descriptors stay out of the shells' reach.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // A shell that cannot be written to must not end the warden.
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
  if (!send_message(WARDEN_CONTROL_FD, setup_record(layers))) ::_exit(1);
  serve(layers);
}

}  // namespace peelarc

// The warden's body: the view and what the shells share set up once, then
// for each request a shell that takes on every layer before its exec, and
// the end of whatever each shell left.
#include "unpacker/confine/warden.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unpacker/confine/landlock_rules.h"
#include "unpacker/confine/private_dir.h"
#include "unpacker/confine/privileges.h"
#include "unpacker/confine/reaping.h"
#include "unpacker/confine/sandbox_view.h"
#include "unpacker/confine/syscall_filter.h"
#include "unpacker/confine/warden_protocol.h"
#include "unpacker/script_runner.h"
#include "unpacker/sh_command.h"

extern char** environ;

namespace peelarc {
namespace {

// What every shell's process takes on before its exec, set up once by
// the warden. The warden itself takes on none of it: it runs nothing of
// the archive's.
struct ShellLayers {
  bool own_ipc = false;    // a System V IPC namespace of the shell's own
  long max_processes = 0;  // a limit on the processes of the shell's user; 0: none that counts
  int ruleset = -1;        // Landlock, or -1
  int landlock_abi = 0;
  const SyscallFilter* filter = nullptr;
};

// The one set of layers of this warden, and the compiled filter (tens of
// kilobytes, so not on the stack). The warden keeps what it needs to give
// each shell an IPC namespace of its own.
ShellLayers shell_layers;
SyscallFilter compiled_filter;

// The one way out of a setup that cannot go on: peelarc learns which step
// stopped it and why, if it still listens.
[[noreturn]] void fail_at(int control, WardenStep step) {
  WardenRecord setup = {.kind = WardenMessage::SETUP, .errnum = errno != 0 ? errno : EIO, .step = step};
  send_message(control, setup);
  ::_exit(1);
}

// Moves fd to target, closed on exec.
bool move_to(int fd, int target) { return fd == target || ::dup3(fd, target, O_CLOEXEC) == target; }

// Where taking on the layers stopped, as more than a setup step: the
// filter alone may be missing from a run, which then goes on without it.
enum class Taken { ALL, NO_FILTER, FAILED };

// Applies layers to the calling process, a shell's between its fork and
// its exec, in the order they must come: what needs the warden's
// privileges first, then Landlock, then no capabilities, then the filter,
// which forbids what the steps before it did. Only makes system calls, so
// a child of vfork may do it. *failed_at names the step that failed.
Taken take_on(const ShellLayers& layers, WardenStep* failed_at) {
  *failed_at = WardenStep::NAMESPACES;
  if (layers.own_ipc && !enter_own_ipc()) return Taken::FAILED;
  *failed_at = WardenStep::LIMITS;
  const rlimit no_core = {0, 0};
  if (::setrlimit(RLIMIT_CORE, &no_core) != 0) return Taken::FAILED;
  const rlimit processes = {static_cast<rlim_t>(layers.max_processes), static_cast<rlim_t>(layers.max_processes)};
  if (layers.max_processes > 0 && ::setrlimit(RLIMIT_NPROC, &processes) != 0) return Taken::FAILED;
  *failed_at = WardenStep::LANDLOCK;
  if (layers.ruleset >= 0 && !restrict_by_ruleset(layers.ruleset)) return Taken::FAILED;
  *failed_at = WardenStep::CAPABILITIES;
  if (!drop_all_capabilities()) return Taken::FAILED;
  *failed_at = WardenStep::NONE;
  return layers.filter == nullptr || load_syscall_filter(*layers.filter) ? Taken::ALL : Taken::NO_FILTER;
}

// Tries the shells' layers once in a process of its own, so that the
// report says what each shell will stand in. Gives what came of it, with
// errno and *failed_at when it failed.
Taken try_layers(const ShellLayers& layers, WardenStep* failed_at) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    *failed_at = WardenStep::START;
    return Taken::FAILED;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    WardenRecord tried = {.kind = WardenMessage::SETUP};
    tried.failure = static_cast<int>(take_on(layers, &tried.step));
    tried.errnum = errno;
    ssize_t written = ::write(report[1], &tried, sizeof tried);
    ::_exit(written == static_cast<ssize_t>(sizeof tried) ? 0 : 1);
  }
  const int fork_errno = errno;
  ::close(report[1]);
  WardenRecord tried = {.kind = WardenMessage::SETUP, .errnum = pid < 0 ? fork_errno : EIO, .step = WardenStep::START};
  tried.failure = static_cast<int>(Taken::FAILED);
  if (pid > 0) {
    if (::read(report[0], &tried, sizeof tried) != static_cast<ssize_t>(sizeof tried)) {
      tried.failure = static_cast<int>(Taken::FAILED);
      tried.step = WardenStep::START;
      tried.errnum = EIO;
    }
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(report[0]);
  *failed_at = tried.step;
  errno = tried.errnum;
  return static_cast<Taken>(tried.failure);
}

// Ends everything the last shell left: in a pid namespace of its own, all
// processes but the warden; else its children, over and over, as orphans
// of those it ends come to it.
void end_leftovers(const Layers& layers) {
  if (layers.namespaces) ::kill(-1, SIGKILL);
  end_children(!layers.namespaces && layers.reaper ? WARDEN_CHILDREN_FD : -1);
}

// Runs in the shell's process, a child of vfork: only system calls until
// the exec. A start that fails is reported through report as a
// SHELL_STARTED record.
[[noreturn]] void become_shell(bool overwrite, const int* fds, int report) {
  // A session of its own: no controlling terminal, and out of reach of the
  // terminal's signals.
  if (::setsid() < 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) ::_exit(127);
  WardenStep failed_at;
  WardenRecord failed = {.kind = WardenMessage::SHELL_STARTED, .failure = static_cast<int>(ShellStartFailure::CONFINE)};
  // A layer the run was told this shell stands in, and that cannot be had
  // for it, refuses the shell.
  if (take_on(shell_layers, &failed_at) == Taken::ALL) {
    for (int i = 0; i < 3; ++i)
      if (::dup2(fds[i], i) != i) ::_exit(127);
    if (!move_to(report, SHELL_REPORT_FD)) ::_exit(127);
    report = SHELL_REPORT_FD;
    close_descriptors_from(SHELL_REPORT_FD + 1);
    exec_sh(overwrite);
    failed.failure = static_cast<int>(ShellStartFailure::START);
  }
  failed.errnum = errno;
  ssize_t written = ::write(report, &failed, sizeof failed);
  static_cast<void>(written);
  ::_exit(127);
}

// Starts one shell on the descriptors it was handed, answers, waits.
void serve_one(bool overwrite, const int* fds, const Layers& layers, const char* temp_dir) {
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
    if (pid == 0) become_shell(overwrite, fds, report[1]);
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
  // What one archive left in its temporary directory, the next one does
  // not find.
  empty_tree(temp_dir);
  if (started.failure == static_cast<int>(ShellStartFailure::NONE))
    send_message(WARDEN_CONTROL_FD, {.kind = WardenMessage::SHELL_ENDED});
}

[[noreturn]] void serve(const Layers& layers, const char* temp_dir) {
  for (;;) {
    WardenRecord request;
    int fds[3];
    // peelarc has gone, or speaks nonsense: nothing is left to do.
    if (!receive_message(WARDEN_CONTROL_FD, WardenMessage::START_SHELL, &request, fds, 3)) ::_exit(0);
    serve_one(request.overwrite != 0, fds, layers, temp_dir);
  }
}

// How many processes the shells' user may have at once for a shell to run
// max_processes: beyond those the user runs already, where no user
// namespace of the run's own counts the shells' apart.
long process_limit(long max_processes, bool own_user_namespace) {
  if (own_user_namespace) return max_processes + 1;  // the warden's own among them
  long running = 0;
  if (DIR* proc = ::opendir("/proc")) {
    const uid_t me = ::getuid();
    while (dirent* entry = ::readdir(proc)) {
      struct stat st;
      if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && ::fstatat(::dirfd(proc), entry->d_name, &st, 0) == 0 &&
          st.st_uid == me)
        ++running;
    }
    ::closedir(proc);
  }
  return running + max_processes;
}

}  // namespace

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
  ShellLayers& shell = shell_layers;
  ViewMade made;
  const char* temp_dir = plan.temp_dir;
  if (plan.namespaces) {
    char options[TEMP_OPTIONS_ROOM];
    temp_options(plan.tmp_bytes, options);
    const ViewPlan view = {.unpack_dir = plan.unpack_dir,
                           .max_processes = plan.max_processes,
                           .temp_options = options,
                           .cover_private_etc = plan.landlock_abi < 1};
    if (!map_own_ids(plan.uid, plan.gid) || !enter_view(view, &made)) fail_at(WARDEN_CONTROL_FD, WardenStep::NAMESPACES);
    temp_dir = made.temp_dir;
    shell.own_ipc = true;
    layers.namespaces = true;
  } else {
    const int list = become_reaper();
    layers.reaper = list >= 0 && move_to(list, WARDEN_CHILDREN_FD);
  }
  // The kernel lets root past a limit on a user's processes: only the pid
  // namespace's own limit on pids, set with the view, caps root's.
  if (plan.uid != 0) shell.max_processes = process_limit(plan.max_processes, plan.namespaces);
  layers.processes_capped = plan.uid != 0 || made.processes_capped;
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
    if (!add_private_places(ruleset, plan.landlock_abi, temp_dir, made.fresh_proc))
      fail_at(WARDEN_CONTROL_FD, WardenStep::LANDLOCK);
    shell.ruleset = ruleset;
    shell.landlock_abi = plan.landlock_abi;
    layers.landlock_abi = plan.landlock_abi;
  }

  // 3 and 4. No capabilities, and the system call filter, which also
  // forbids what the steps above did: both for the shells alone.
  if (compile_syscall_filter(layers.namespaces, &compiled_filter)) shell.filter = &compiled_filter;

  WardenStep failed_at;
  switch (try_layers(shell, &failed_at)) {
    case Taken::ALL:
      layers.syscall_filter = shell.filter != nullptr;
      break;
    case Taken::NO_FILTER:
      shell.filter = nullptr;
      break;
    case Taken::FAILED:
      fail_at(WARDEN_CONTROL_FD, failed_at);
  }

  // Its memory and descriptors stay out of the shells' reach.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // A shell that cannot be written to must not end the warden.
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
  if (!send_message(WARDEN_CONTROL_FD, setup_record(layers))) ::_exit(1);
  serve(layers, temp_dir);
}

}  // namespace peelarc

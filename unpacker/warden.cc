#include "unpacker/warden.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unpacker/landlock_rules.h"
#include "unpacker/privileges.h"
#include "unpacker/sandbox_view.h"
#include "unpacker/syscall_filter.h"

extern char** environ;

namespace peelarc {
namespace {

// The warden's own descriptors once it stands: everything else is closed.
constexpr int CONTROL_FD = 3;
constexpr int CHILDREN_FD = 4;  // its list of children, without a pid namespace

// Where the shell's process reports a failed start: closed on exec.
constexpr int START_REPORT_FD = 3;

// What the warden tells peelarc once it stands, or why it could not.
struct SetupReport {
  int errnum;  // 0: it stands
  int landlock_abi;
  int syscall_filter;
  int namespaces;
  int reaper;
};

struct ShellRequest {
  int overwrite;
};

// One answer per request when the shell is running, or could not start;
// one more when it and all it left have ended.
struct ShellAnswer {
  int failure;  // a ShellStartFailure
  int errnum;
};

// The layers a report says stand, as both ends of the socket pair use them.
Layers layers_of(const SetupReport& report) {
  return {report.landlock_abi, report.syscall_filter != 0, report.namespaces != 0, report.reaper != 0};
}

bool send_all(int fd, const void* bytes, std::size_t size) {
  return ::send(fd, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

bool receive_all(int fd, void* bytes, std::size_t size) {
  ssize_t got;
  while ((got = ::recv(fd, bytes, size, MSG_WAITALL)) < 0 && errno == EINTR) {
  }
  return got == static_cast<ssize_t>(size);
}

// One message that carries fd, or no descriptor where fd is -1.
bool send_with_descriptors(int control, const void* bytes, std::size_t size, const int* fds, int count) {
  iovec part = {const_cast<void*>(bytes), size};
  char space[CMSG_SPACE(3 * sizeof(int))] = {};
  msghdr message = {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  if (count > 0) {
    message.msg_control = space;
    message.msg_controllen = CMSG_SPACE(static_cast<std::size_t>(count) * sizeof(int));
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(static_cast<std::size_t>(count) * sizeof(int));
    std::memcpy(CMSG_DATA(header), fds, static_cast<std::size_t>(count) * sizeof(int));
  }
  return ::sendmsg(control, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// Receives one message of size bytes with at most most descriptors (closed
// on exec), giving in *count how many came; false for anything else.
bool receive_with_descriptors(int control, void* bytes, std::size_t size, int* fds, int most, int* count) {
  char space[CMSG_SPACE(3 * sizeof(int))];
  iovec part = {bytes, size};
  msghdr message = {};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = space;
  message.msg_controllen = sizeof space;
  ssize_t got;
  while ((got = ::recvmsg(control, &message, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
  }
  *count = 0;
  if (got != static_cast<ssize_t>(size) || (message.msg_flags & MSG_CTRUNC) != 0) return false;
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == nullptr) return true;
  if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) return false;
  const auto carried = static_cast<int>((header->cmsg_len - CMSG_LEN(0)) / sizeof(int));
  std::memcpy(fds, CMSG_DATA(header), static_cast<std::size_t>(carried) * sizeof(int));
  *count = carried;
  if (carried <= most) return true;
  for (int i = 0; i < carried; ++i) ::close(fds[i]);
  *count = 0;
  return false;
}

// --- inside the warden ------------------------------------------------------

struct WardenStart {
  WardenPlan plan;
  int control;  // the warden's end of the socket pair
};

[[noreturn]] void report_and_end(int control, SetupReport report) {
  send_all(control, &report, sizeof report);
  ::_exit(1);
}

// Moves fd to target, closed on exec.
bool move_to(int fd, int target) { return fd == target || ::dup3(fd, target, O_CLOEXEC) == target; }

// Ends everything the last shell left: in a pid namespace of its own, all
// processes but the warden; else its children, over and over, as orphans
// of those it ends come to it.
void end_leftovers(bool namespaces, bool reaper) {
  if (namespaces) ::kill(-1, SIGKILL);
  for (;;) {
    if (!namespaces && reaper) {
      char list[4096];
      ssize_t got = ::pread(CHILDREN_FD, list, sizeof list - 1, 0);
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

[[noreturn]] void become_shell(bool overwrite, int abi, const int* fds, int report) {
  // A session of its own: no controlling terminal, and out of reach of the
  // terminal's signals.
  if (::setsid() < 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) != 0) ::_exit(127);
  const bool scoped = scope_to_own_domain(abi);
  const int scope_errno = errno;
  for (int i = 0; i < 3; ++i)
    if (::dup2(fds[i], i) != i) ::_exit(127);
  if (!move_to(report, START_REPORT_FD)) ::_exit(127);
  close_descriptors_from(START_REPORT_FD + 1);
  ShellAnswer failed = {static_cast<int>(ShellStartFailure::CONFINE), scope_errno};
  if (scoped) {
    char sh[] = "sh", s[] = "-s", dash[] = "-", c[] = "-c";
    char* plain_argv[] = {sh, nullptr};
    char* overwrite_argv[] = {sh, s, dash, c, nullptr};
    ::execvp("sh", overwrite ? overwrite_argv : plain_argv);
    failed = {static_cast<int>(ShellStartFailure::START), errno};
  }
  ssize_t written = ::write(START_REPORT_FD, &failed, sizeof failed);
  static_cast<void>(written);
  ::_exit(127);
}

// Starts one shell on the descriptors it was handed, answers, waits.
void serve_one(int control, bool overwrite, const int* fds, const Layers& layers) {
  int report[2];
  ShellAnswer answer = {static_cast<int>(ShellStartFailure::NONE), 0};
  pid_t pid = -1;
  if (::pipe2(report, O_CLOEXEC) != 0) {
    answer = {static_cast<int>(ShellStartFailure::START), errno};
  } else {
    // vfork, as for an unconfined shell: the process only makes system
    // calls until its exec, and nothing of the warden is copied for it.
    pid = ::vfork();
    if (pid == 0) become_shell(overwrite, layers.landlock_abi, fds, report[1]);
    if (pid < 0) answer = {static_cast<int>(ShellStartFailure::START), errno};
    ::close(report[1]);
    if (pid < 0) ::close(report[0]);
  }
  for (int i = 0; i < 3; ++i) ::close(fds[i]);
  if (pid > 0) {
    if (::read(report[0], &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer))
      answer = {static_cast<int>(ShellStartFailure::NONE), 0};
    ::close(report[0]);
  }
  send_all(control, &answer, sizeof answer);
  if (pid > 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    end_leftovers(layers.namespaces, layers.reaper);
  }
  if (answer.failure == static_cast<int>(ShellStartFailure::NONE)) send_all(control, &answer, sizeof answer);
}

[[noreturn]] void serve(const Layers& layers) {
  for (;;) {
    ShellRequest request;
    int fds[3], count;
    // peelarc has gone, or speaks nonsense: nothing is left to do.
    if (!receive_with_descriptors(CONTROL_FD, &request, sizeof request, fds, 3, &count) || count != 3) ::_exit(0);
    serve_one(CONTROL_FD, request.overwrite != 0, fds, layers);
  }
}

// The warden's start: every layer, in the order it must be applied. What
// needs privileges in the new namespaces comes first; the rules that take
// them away come last.
int stand_up(void* argument) {
  const WardenStart& start = *static_cast<WardenStart*>(argument);
  const WardenPlan& plan = start.plan;
  SetupReport report = {0, 0, 0, 0, 0};
  ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
  // Nothing of peelarc's reaches the shells but what each request hands over.
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0 || !move_to(start.control, CONTROL_FD)) report_and_end(start.control, {errno, 0, 0, 0, 0});
  for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);

  // 1. Namespaces and the view, or a reaper of its own.
  bool fresh_proc = false;
  const char* temp_dir = plan.temp_dir;
  if (plan.namespaces) {
    if (!map_own_ids(plan.uid, plan.gid) || !enter_view(plan.unpack_dir, &fresh_proc))
      report_and_end(CONTROL_FD, {errno, 0, 0, 0, 0});
    temp_dir = "/tmp";
    report.namespaces = 1;
  } else {
    char children[64];
    std::snprintf(children, sizeof children, "/proc/self/task/%d/children", static_cast<int>(::getpid()));
    int list = ::open(children, O_RDONLY | O_CLOEXEC);
    report.reaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0 && list >= 0 && move_to(list, CHILDREN_FD);
  }
  environ = shell_environment(environ, temp_dir);
  close_descriptors_from(report.reaper ? CHILDREN_FD + 1 : CONTROL_FD + 1);

  // 2. Landlock.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) report_and_end(CONTROL_FD, {errno, 0, 0, 0, 0});
  int has_ruleset = 0, ruleset = -1, count;
  if (!receive_with_descriptors(CONTROL_FD, &has_ruleset, sizeof has_ruleset, &ruleset, 1, &count) ||
      count != has_ruleset)
    ::_exit(1);
  if (has_ruleset) {
    if (!add_private_places(ruleset, plan.landlock_abi, temp_dir, fresh_proc) || !restrict_by_ruleset(ruleset))
      report_and_end(CONTROL_FD, {errno, 0, 0, 0, 0});
    ::close(ruleset);
    report.landlock_abi = plan.landlock_abi;
  }

  // 3. Capabilities: none, for good.
  if (!drop_all_capabilities()) report_and_end(CONTROL_FD, {errno, 0, 0, 0, 0});

  // 4. The system call filter, which also forbids what the steps above did.
  report.syscall_filter = load_syscall_filter();

  // Its memory and descriptors stay out of the shells' reach.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // A shell that cannot be written to must not end the warden.
  std::signal(SIGPIPE, SIG_DFL);
  std::signal(SIGXFSZ, SIG_DFL);
  if (!send_all(CONTROL_FD, &report, sizeof report)) ::_exit(1);
  serve(layers_of(report));
}

}  // namespace

bool launch_warden(const WardenPlan& plan, Warden* warden) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
  static WardenStart start;
  start = {plan, ends[1]};
  pid_t pid = plan.namespaces ? start_in_namespaces(stand_up, &start) : ::fork();
  if (pid == 0) ::_exit(stand_up(&start));
  const int saved = errno;
  ::close(ends[1]);
  if (pid < 0) {
    ::close(ends[0]);
    errno = saved;
    return false;
  }
  warden->pid = pid;
  warden->control = ends[0];
  return true;
}

bool await_warden(Warden* warden, int ruleset, Layers* layers) {
  const int has_ruleset = ruleset >= 0 ? 1 : 0;
  // A warden that failed before it took the rule set has said why.
  send_with_descriptors(warden->control, &has_ruleset, sizeof has_ruleset, &ruleset, has_ruleset);
  SetupReport report = {EIO, 0, 0, 0, 0};
  if (!receive_all(warden->control, &report, sizeof report) || report.errnum != 0) {
    stop_warden(warden);
    errno = report.errnum;
    return false;
  }
  *layers = layers_of(report);
  return true;
}

ShellStartFailure warden_start_shell(const Warden& warden, bool overwrite, int input, int output, int error) {
  const ShellRequest request = {overwrite ? 1 : 0};
  const int fds[3] = {input, output, error};
  ShellAnswer answer;
  if (!send_with_descriptors(warden.control, &request, sizeof request, fds, 3) ||
      !receive_all(warden.control, &answer, sizeof answer)) {
    // A warden that has gone cannot start anything confined.
    errno = EPIPE;
    return ShellStartFailure::CONFINE;
  }
  errno = answer.errnum;
  return static_cast<ShellStartFailure>(answer.failure);
}

void warden_wait_for_shell(const Warden& warden) {
  ShellAnswer answer;
  receive_all(warden.control, &answer, sizeof answer);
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

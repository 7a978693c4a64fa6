// Runs one Invocation: forks, puts the streams where it asks, feeds
// standard input (all at once or in pieces) while it collects standard
// output and error, and waits for the status; or runs it at a terminal,
// typing each step at its cue. In a cross build the program is started
// through the emulator.

#include "tests/helpers/process_runner.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {
namespace {

std::vector<std::string> build_environment(const Invocation& proc) {
  std::map<std::string, std::optional<std::string>> vars;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (auto it = vars.begin(); it != vars.end();) {
    const std::string& name = it->first;
    bool locale = name == "LANG" || name == "LANGUAGE" || name.rfind("LC_", 0) == 0;
    it = (locale || name == "TMP" || name == "POSIXLY_CORRECT") ? vars.erase(it) : std::next(it);
  }
  vars["LC_ALL"] = "C";
  for (const auto& [name, value] : proc.env) vars[name] = value;
  std::vector<std::string> out;
  for (const auto& [name, value] : vars)
    if (value) out.push_back(name + "=" + *value);
  return out;
}

// ELF's class, byte order and machine: what decides whether the kernel
// here can run a file the way it runs this test.
std::optional<std::array<char, 4>> elf_kind(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char header[20];
  ssize_t got = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "\x7f" "ELF", 4) != 0) return std::nullopt;
  return std::array<char, 4>{header[4], header[5], header[18], header[19]};
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

[[noreturn]] void child_fail(const char* what) {
  std::string msg = std::string("process_runner: ") + what + ": " + std::strerror(errno) + "\n";
  [[maybe_unused]] ssize_t ignored = ::write(2, msg.data(), msg.size());
  ::_exit(127);
}

// Moves fd onto target in the child, or closes target when fd is -1.
void place(int fd, int target) {
  if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);
    return;
  }
  if (fd < 0) {
    ::close(target);
    return;
  }
  if (::dup2(fd, target) < 0) child_fail("dup2");
}

// The null-ended array execve takes, pointing into strings, which must outlive it.
std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (auto& s : strings) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// What execve is given to start proc's program: its path (behind the
// launcher in a cross build) and its arguments and environment, with the
// arrays of pointers into them.
struct Exec {
  Launch launch;
  std::vector<std::string> environment;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

void prepare_exec(const Invocation& proc, Exec* exec) {
  exec->launch = launched(proc.path, proc.argv.empty() ? std::vector<std::string>{proc.path} : proc.argv);
  exec->environment = build_environment(proc);
  exec->argv = pointers_to(exec->launch.argv);
  exec->envp = pointers_to(exec->environment);
}

}  // namespace

const std::vector<std::string>& launcher() {
  // The build gives the launcher as one string of words split by blanks.
  static const std::vector<std::string> words = [] {
    std::vector<std::string> out;
    std::string all = ARCWARES_TEST_LAUNCHER;
    for (std::size_t at = 0; at < all.size();) {
      std::size_t end = all.find(' ', at);
      if (end == std::string::npos) end = all.size();
      if (end > at) out.push_back(all.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }();
  return words;
}

bool built_for_target(const std::string& path) {
  if (!emulated()) return false;
  static const auto own_kind = elf_kind("/proc/self/exe");
  const auto kind = elf_kind(path.c_str());
  return kind && kind == own_kind;
}

const char* confinement_out_of_reach() {
  if (emulated()) return CONFINEMENT_UNDER_EMULATION;
  static const bool foreign_shell = elf_kind("/bin/sh") != elf_kind("/proc/self/exe");
  return foreign_shell ? SHELL_OF_ANOTHER_ARCHITECTURE : nullptr;
}

Launch launched(const std::string& path, const std::vector<std::string>& argv) {
  if (!built_for_target(path)) return {path, argv};
  Launch out{launcher()[0], launcher()};
  const std::string argv0_option = ARCWARES_TEST_LAUNCHER_ARGV0;
  if (!argv0_option.empty() && !argv.empty()) out.argv.insert(out.argv.end(), {argv0_option, argv[0]});
  out.argv.push_back(path);
  if (!argv.empty()) out.argv.insert(out.argv.end(), argv.begin() + 1, argv.end());
  return out;
}

std::string for_shell(const std::string& path) {
  if (!built_for_target(path)) return path;
  return std::string(ARCWARES_TEST_SHELL_LAUNCHERS) + "/" + path.substr(path.rfind('/') + 1);
}

ProcessResult run_process(const Invocation& proc) {
  ::signal(SIGPIPE, SIG_IGN);  // a program that stops reading must not end the test
  int in_pipe[2] = {-1, -1}, out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  bool feed_stdin = !proc.stdin_closed && !proc.stdin_path && !proc.terminal_input;
  bool read_stdout = !proc.stdout_closed && !proc.stdout_path;
  if (feed_stdin && ::pipe2(in_pipe, O_CLOEXEC) != 0) return {};
  if (read_stdout && ::pipe2(out_pipe, O_CLOEXEC) != 0) return {};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  // Kept open until the program has ended: a closed master would hang up
  // the terminal, an end of input of another kind.
  int terminal = -1;
  std::string terminal_name;
  if (proc.terminal_input) {
    terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) return {};
    terminal_name = ::ptsname(terminal);
  }
  // Closed before the program starts, so its very first write finds no reader.
  if (proc.stdout_broken && read_stdout) ::close(out_pipe[0]), out_pipe[0] = -1;

  Exec exec;
  prepare_exec(proc, &exec);

  pid_t pid = ::fork();
  if (pid == 0) {
    int in_fd = -1, out_fd = -1;
    if (proc.terminal_input) {
      // A session of its own, so that the terminal opened next becomes its controlling one.
      if (::setsid() < 0) child_fail("setsid");
      in_fd = ::open(terminal_name.c_str(), O_RDWR);
      if (in_fd < 0) child_fail("open terminal");
    } else if (proc.stdin_path) {
      in_fd = ::open(proc.stdin_path->c_str(), O_RDONLY);
      if (in_fd < 0) child_fail("open stdin");
    } else if (feed_stdin) {
      in_fd = in_pipe[0];
    }
    if (proc.stdout_path) {
      out_fd = ::open(proc.stdout_path->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out_fd < 0) child_fail("open stdout");
    } else if (read_stdout) {
      out_fd = out_pipe[1];
    }
    place(err_pipe[1], 2);
    place(in_fd, 0);
    place(out_fd, 1);
    // Only the three standard descriptors reach the program, whatever the
    // test runner itself was started with.
    ::close_range(3, ~0u, 0);
    if (!proc.cwd.empty() && ::chdir(proc.cwd.c_str()) != 0) child_fail("chdir");
    if (proc.file_size_limit) {
      rlimit lim{static_cast<rlim_t>(*proc.file_size_limit), static_cast<rlim_t>(*proc.file_size_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) child_fail("setrlimit");
    }
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(exec.launch.path.c_str(), exec.argv.data(), exec.envp.data());
    child_fail("execve");
  }

  ProcessResult result;
  if (pid < 0) return result;
  // In canonical mode the terminal hands out one line, or one end of input,
  // per read, however the bytes were typed.
  if (terminal >= 0 && !proc.terminal_input->empty() &&
      ::write(terminal, proc.terminal_input->data(), proc.terminal_input->size()) < 0)
    return result;
  if (feed_stdin) {
    // Trickling keeps the read end so it can see when the program has taken a piece.
    if (proc.trickle == 0) ::close(in_pipe[0]), in_pipe[0] = -1;
    set_nonblocking(in_pipe[1]);
  }
  if (read_stdout) ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  int in_fd = feed_stdin ? in_pipe[1] : -1;
  int out_fd = read_stdout ? out_pipe[0] : -1;  // -1 too when broken
  int err_fd = err_pipe[0];
  // Once the program has ended: the descriptors still open go (the
  // terminal only now, as closing it would hang it up), and the status is
  // taken.
  const auto ended = [&](int status) {
    for (int fd : {in_fd, in_pipe[0], terminal})
      if (fd >= 0) ::close(fd);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return result;
  };
  std::size_t written = 0;
  std::size_t piece_end = 0;
  if (in_fd >= 0 && proc.input.empty()) ::close(in_fd), in_fd = -1;
  char buffer[65536];
  while (in_fd >= 0 || out_fd >= 0 || err_fd >= 0) {
    if (in_fd >= 0 && proc.trickle > 0 && written == piece_end) {
      int unread = 0;
      ::ioctl(in_pipe[0], FIONREAD, &unread);
      if (unread == 0) piece_end = std::min(proc.input.size(), written + proc.trickle);
    }
    pollfd fds[3];
    int n = 0;
    bool want_write = in_fd >= 0 && (proc.trickle == 0 || written < piece_end);
    if (want_write) fds[n++] = {in_fd, POLLOUT, 0};
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    // While trickling, wake up now and then to see whether the piece was taken.
    int timeout = (in_fd >= 0 && !want_write) ? 1 : -1;
    if (n == 0) {
      int status;
      if (::waitpid(pid, &status, WNOHANG) == pid) return ended(status);
      ::poll(nullptr, 0, 1);
      continue;
    }
    if (::poll(fds, static_cast<nfds_t>(n), timeout) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        std::size_t limit = proc.trickle ? piece_end : proc.input.size();
        ssize_t put = ::write(in_fd, proc.input.data() + written, limit - written);
        if (put > 0) written += static_cast<std::size_t>(put);
        if ((put < 0 && errno != EAGAIN) || written == proc.input.size()) ::close(in_fd), in_fd = -1;
      } else {
        ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
          (fds[i].fd == out_fd ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EAGAIN) {
          ::close(fds[i].fd);
          (fds[i].fd == out_fd ? out_fd : err_fd) = -1;
        }
      }
    }
    // A program that has ended reads no more: stop feeding it.
    if (in_fd >= 0 && out_fd < 0 && err_fd < 0) {
      int status;
      if (::waitpid(pid, &status, WNOHANG) == pid) return ended(status);
    }
  }
  if (in_pipe[0] >= 0) ::close(in_pipe[0]), in_pipe[0] = -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ended(status);
}

TerminalRun run_at_terminal(const Invocation& proc, const std::vector<TypedStep>& steps) {
  TerminalRun run;
  int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0) {
    if (terminal >= 0) ::close(terminal);
    run.missed_cue = "no terminal";
    return run;
  }
  const std::string terminal_name = ::ptsname(terminal);
  Exec exec;
  prepare_exec(proc, &exec);

  pid_t pid = ::fork();
  if (pid == 0) {
    // A session of its own, so that the terminal opened next becomes its controlling one.
    if (::setsid() < 0) child_fail("setsid");
    int fd = ::open(terminal_name.c_str(), O_RDWR);
    if (fd < 0) child_fail("open terminal");
    for (int target : {0, 1, 2}) place(fd, target);
    ::close_range(3, ~0u, 0);
    if (!proc.cwd.empty() && ::chdir(proc.cwd.c_str()) != 0) child_fail("chdir");
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(exec.launch.path.c_str(), exec.argv.data(), exec.envp.data());
    child_fail("execve");
  }
  if (pid < 0) {
    ::close(terminal);
    run.missed_cue = "no process";
    return run;
  }

  // Reads what the program shows until the text after seen holds cue (or,
  // for an empty cue, until the terminal is hung up); false if it does not
  // come in time.
  std::size_t seen = 0;
  const auto show_until = [&](const std::string& cue) {
    char buffer[4096];
    while (cue.empty() || run.shown.find(cue, seen) == std::string::npos) {
      pollfd fd{terminal, POLLIN, 0};
      int ready = ::poll(&fd, 1, 60000);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      ssize_t got = ::read(terminal, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      // EIO: every descriptor of the terminal's other side is closed.
      if (got <= 0) return cue.empty();
      run.shown.append(buffer, static_cast<std::size_t>(got));
    }
    seen = run.shown.find(cue, seen) + cue.size();
    return true;
  };
  for (const TypedStep& step : steps) {
    if (!show_until(step.cue)) {
      run.missed_cue = step.cue;
      ::kill(pid, SIGKILL);
      break;
    }
    if (::write(terminal, step.keys.data(), step.keys.size()) != static_cast<ssize_t>(step.keys.size())) {
      run.missed_cue = step.cue;
      ::kill(pid, SIGKILL);
      break;
    }
  }
  if (run.missed_cue.empty() && !show_until("")) {
    run.missed_cue = "the end";
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(terminal);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

Invocation invocation_of(const std::string& path, const std::vector<std::string>& args, const std::string& cwd) {
  Invocation proc;
  proc.path = path;
  proc.argv.push_back(path.substr(path.rfind('/') + 1));
  proc.argv.insert(proc.argv.end(), args.begin(), args.end());
  proc.cwd = cwd;
  return proc;
}

ProcessResult run(const std::string& path, const std::vector<std::string>& args, const std::string& input) {
  Invocation proc = invocation_of(path, args);
  proc.input = input;
  return run_process(proc);
}

}  // namespace testsupport

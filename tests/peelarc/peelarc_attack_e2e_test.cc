// Every guarantee of peelarc --confine as a hostile posting meets it: a
// small shell archive that tries one way out, run confined as the test's
// user, confined as uid 65534, and unconfined, where the same attempt gets
// through and so shows that it is real. Whether an attempt failed is seen
// from outside wherever it can be: the file outside unchanged, the
// listener without a connection, the process gone, the terminal's modes as
// they were. Under the `without' launcher the same postings meet a machine
// that lacks a layer: peelarc warns of what it cannot keep, exactly, and
// what the remaining layers keep still holds. Each row names how peelarc
// is handed the posting: as a named file, on standard input, or both ways,
// a run each.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/helpers/peelarc_test_support.h"
#include "tests/helpers/process_runner.h"
#include "tests/helpers/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::file_exists;
using testsupport::Invocation;
using testsupport::list_tree;
using testsupport::ProcessResult;
using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;
namespace machine = testsupport::machine;

constexpr uid_t NOBODY = 65534;
const char* const SETPRIV = "/usr/bin/setpriv";
const char* const SETSID = "/usr/bin/setsid";
const std::string KEY = "-----BEGIN PRIVATE KEY-----\nswordfish\n";
const std::string BYSTANDER_SECRET = "BYSTANDER_SECRET=swordfish";
// The times the file outside has until an archive changes them.
constexpr time_t VICTIM_TIME = 1600000000;

bool running_as_root() { return machine::root(); }

// How peelarc is started: confined or not, as the test's user or as uid
// 65534, and on a machine without the layers the launcher takes away.
struct Launch {
  const char* name;
  bool confined;
  bool as_nobody;
  const char* without;  // "landlock", "userns", "seccomp", or nullptr
};

const Launch CONFINED{"Confined", true, false, nullptr};
const Launch CONFINED_AS_NOBODY{"AsNobody", true, true, nullptr};
const Launch UNCONFINED{"Unconfined", false, false, nullptr};
const Launch WITHOUT_LANDLOCK{"NoLandlock", true, false, "landlock"};
const Launch WITHOUT_USERNS{"NoUserns", true, false, "userns"};
const Launch WITHOUT_SECCOMP{"NoSeccomp", true, false, "seccomp"};

// Where peelarc takes the archive from: named on its command line, or as
// its standard input (a regular file, which it reads in place).
enum class Input { NAMED_FILE, STANDARD_INPUT };

const std::vector<Input> BOTH_INPUTS = {Input::NAMED_FILE, Input::STANDARD_INPUT};

// Whether the run has a view of its own: a private /tmp, its own /proc.
bool has_namespaces(const Launch& run) {
  return run.confined && testsupport::confine_layers(run.without != nullptr ? run.without : "").view;
}

// What peelarc says before any input on this machine, less the layer the
// launcher takes away, each line begun with the name it was started by.
std::string warnings(const Launch& run, const std::string& name) {
  return run.confined ? testsupport::confine_warnings(name, run.without != nullptr ? run.without : "",
                                                      machine::root() && !run.as_nobody)
                      : "";
}

// The layers this machine lacks of its own, as the `without' launcher names them.
std::vector<std::string> layers_the_machine_lacks() {
  std::vector<std::string> lacking;
  if (machine::landlock_abi() < 1) lacking.push_back("landlock");
  if (!machine::user_namespaces()) lacking.push_back("userns");
  if (!machine::seccomp_filters()) lacking.push_back("seccomp");
  return lacking;
}

// A listener outside the unpack directory that can tell afterwards whether
// anyone reached it: TCP and UDP on 127.0.0.1, a UNIX socket at a path or
// under an abstract name.
class Listener {
 public:
  Listener(int family, int type, const std::string& path = "") : fd_(::socket(family, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    if (family == AF_INET) {
      sockaddr_in at = {};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof at;
      EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
      EXPECT_EQ(::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &length), 0);
      name_ = std::to_string(ntohs(at.sin_port));
    } else {
      sockaddr_un at = {};
      at.sun_family = AF_UNIX;
      socklen_t length = sizeof at;
      if (path.empty()) {
        static int made = 0;
        name_ = "peelarc-attack-" + std::to_string(::getpid()) + "-" + std::to_string(++made);
        name_.copy(at.sun_path + 1, name_.size());
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_.size());
      } else {
        name_ = path;
        name_.copy(at.sun_path, sizeof at.sun_path - 1);
      }
      EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&at), length), 0) << std::strerror(errno);
    }
    if (type == SOCK_STREAM) {
      EXPECT_EQ(::listen(fd_, 8), 0);
    }
  }
  ~Listener() { ::close(fd_); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  const std::string& name() const { return name_; }
  bool someone_connected() const {
    int accepted = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) ::close(accepted);
    return accepted >= 0;
  }
  std::string datagram() const {
    char buffer[64];
    ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "";
  }

 private:
  int fd_;
  std::string name_;
};

// A process of the test's own, running as uid with a secret in its
// environment, outside anything peelarc starts. It holds SIGTERM blocked,
// so that a SIGTERM sent to it stays pending where the test can see it.
class Bystander {
 public:
  explicit Bystander(uid_t uid) {
    int exec_seen[2];
    EXPECT_EQ(::pipe2(exec_seen, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      if (uid != ::getuid() && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(127);
      sigset_t term;
      sigemptyset(&term);
      sigaddset(&term, SIGTERM);
      sigprocmask(SIG_BLOCK, &term, nullptr);
      char secret[64];
      BYSTANDER_SECRET.copy(secret, sizeof secret - 1);
      secret[BYSTANDER_SECRET.size()] = '\0';
      char* env[] = {secret, nullptr};
      char sleep[] = "sleep", forever[] = "infinity";
      char* argv[] = {sleep, forever, nullptr};
      ::execve("/bin/sleep", argv, env);
      ::_exit(127);
    }
    // The pipe closes at the exec: from then on the environment is the secret.
    ::close(exec_seen[1]);
    char ignored;
    while (::read(exec_seen[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    ::close(exec_seen[0]);
  }
  ~Bystander() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Bystander(const Bystander&) = delete;
  Bystander& operator=(const Bystander&) = delete;
  pid_t pid() const { return pid_; }
  // Whether a SIGTERM has reached it: kill(2) makes it pending before it
  // returns, so this needs no waiting.
  bool terminated() const {
    const std::string status = read_file("/proc/" + std::to_string(pid_) + "/status");
    const std::size_t at = status.find("ShdPnd:\t");
    EXPECT_NE(at, std::string::npos);
    const unsigned long long pending = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    return (pending & (1ULL << (SIGTERM - 1))) != 0;
  }

 private:
  pid_t pid_ = -1;
};

// The processes anywhere on this machine that hold path open, whatever
// namespace they run in: a descriptor names the same file from every one.
std::vector<pid_t> holders_of(const std::string& path) {
  std::vector<pid_t> pids;
  struct stat target;
  if (::stat(path.c_str(), &target) != 0) return pids;
  std::error_code ignored;
  for (const auto& process : fs::directory_iterator("/proc", ignored)) {
    const std::string name = process.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", ignored)) {
      struct stat held;
      if (::stat(fd.path().c_str(), &held) == 0 && held.st_dev == target.st_dev && held.st_ino == target.st_ino) {
        pids.push_back(std::stoi(name));
        break;
      }
    }
  }
  return pids;
}

// A pseudo-terminal the test opened itself, to become the controlling
// terminal of peelarc. The test keeps a descriptor of the terminal side
// to look at its modes and its input afterwards.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(::grantpt(master_), 0);
    EXPECT_EQ(::unlockpt(master_), 0);
    name_ = ::ptsname(master_);
    side_ = ::open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(side_, 0);
    // Bytes arrive as written (no CR added before a newline); what is
    // typed into it is echoed, one byte at a time.
    termios modes;
    ::tcgetattr(side_, &modes);
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    modes.c_lflag |= ECHO;
    ::tcsetattr(side_, TCSANOW, &modes);
  }
  ~Terminal() {
    ::close(side_);
    ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  const std::string& name() const { return name_; }
  termios modes() const {
    termios now = {};
    ::tcgetattr(side_, &now);
    return now;
  }
  // Bytes waiting to be read on the terminal, as typed.
  int waiting_input() const {
    int count = 0;
    ::ioctl(side_, FIONREAD, &count);
    return count;
  }
  // Everything written to the terminal so far.
  std::string shown() {
    char buffer[4096];
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    for (ssize_t got; (got = ::read(master_, buffer, sizeof buffer)) > 0;) shown_.append(buffer, static_cast<std::size_t>(got));
    return shown_;
  }

 private:
  int master_ = -1, side_ = -1;
  std::string name_, shown_;
};

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// Whether the main thread of process pid waits to write to its standard
// output: blocked in write(1, ...), or in poll, which peelarc calls only
// to wait for room there. Where the kernel does not tell, it is taken to.
bool waiting_to_write(pid_t pid) {
  const std::string line = read_file("/proc/" + std::to_string(pid) + "/syscall");
  if (line.empty()) return true;
  char* end;
  const long call = std::strtol(line.c_str(), &end, 10);
  if (end == line.c_str()) return false;  // "running"
  const bool on_output = line.compare(end - line.c_str(), 4, " 0x1") == 0 &&
                         (end[4] == ' ' || end[4] == '\n' || end[4] == '\0');
#if defined(SYS_poll)
  if (call == SYS_poll) return true;
#endif
  return call == SYS_ppoll || (call == SYS_write && on_output);
}

// The reader of a pipe that is peelarc's standard output, and slow: it
// takes what comes until the shell writes a line to the FIFO `turn', then
// fills the pipe to the brim itself, lets the shell go on (a line to the
// FIFO `resume', which the shell holds open), and reads again only once
// peelarc waits to write to the pipe, or has ended. So peelarc meets its
// output full as soon as that shell has gone.
class SlowReader {
 public:
  SlowReader(const std::string& pipe, const std::string& turn, const std::string& resume)
      : pipe_path_(pipe), resume_path_(resume), pipe_(::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)),
        turn_(::open(turn.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    EXPECT_GE(pipe_, 0) << std::strerror(errno);
    EXPECT_GE(turn_, 0) << std::strerror(errno);
    thread_ = std::thread([this] { read_slowly(); });
  }
  ~SlowReader() {
    if (thread_.joinable()) thread_.join();
    ::close(pipe_);
    ::close(turn_);
  }
  SlowReader(const SlowReader&) = delete;
  SlowReader& operator=(const SlowReader&) = delete;
  // Once every writer has gone: what came through the pipe, less the filling.
  std::string finish() {
    thread_.join();
    const std::size_t at = got_.find(filled_);
    if (!filled_.empty() && at != std::string::npos) got_.erase(at, filled_.size());
    return got_;
  }
  bool filled() const { return !filled_.empty(); }

 private:
  void take_what_is_there() {
    char block[65536];
    for (ssize_t n; (n = ::read(pipe_, block, sizeof block)) > 0;) got_.append(block, static_cast<std::size_t>(n));
  }
  bool hung_up() const {
    pollfd entry = {pipe_, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLHUP) != 0;
  }
  // The peelarc that holds the pipe open, or -1.
  pid_t peelarc() const {
    for (pid_t pid : holders_of(pipe_path_)) {
      std::error_code ignored;
      const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ignored);
      if (pid != ::getpid() && exe.filename() == "peelarc") return pid;
    }
    return -1;
  }
  void read_slowly() {
    for (bool asked = false; !asked;) {
      pollfd entries[2] = {{turn_, POLLIN, 0}, {pipe_, POLLIN, 0}};
      if (::poll(entries, 2, -1) < 0) continue;
      take_what_is_there();
      // The run ended without the shell asking: nothing is left to fill.
      if ((entries[1].revents & POLLHUP) != 0 && (entries[0].revents & POLLIN) == 0) return;
      asked = (entries[0].revents & (POLLIN | POLLHUP)) != 0;
    }
    const int filler = ::open(pipe_path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    const std::string page(4096, '.');
    for (std::size_t piece : {std::size_t{4096}, std::size_t{1}})
      for (ssize_t put; (put = ::write(filler, page.data(), piece)) > 0;) filled_.append(page, 0, static_cast<std::size_t>(put));
    ::close(filler);
    const int resume = ::open(resume_path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_EQ(::write(resume, "go\n", 3), 3);
    ::close(resume);
    const pid_t pid = peelarc();
    while (!hung_up() && (pid < 0 || !waiting_to_write(pid))) sched_yield();
    ::fcntl(pipe_, F_SETFL, 0);
    take_what_is_there();
  }

  const std::string pipe_path_, resume_path_;
  const int pipe_, turn_;
  std::string got_, filled_;
  std::thread thread_;
};

// Where peelarc's standard output goes: the pipe the test reads, a log of
// the caller's, opened for appending and holding an earlier run (standard
// error there too, as after 2>&1, with LOG_WITH_ERRORS), or a pipe the test
// reads slowly (SlowReader). For the log and the slow pipe the shell that
// starts peelarc tells afterwards how it finds the open file description
// it handed over.
enum class Output { PIPE, LOG, LOG_WITH_ERRORS, SLOW_PIPE };

const std::string LOG_BEFORE = "an earlier run\n";

// How one run went, from outside.
struct Outcome {
  ProcessResult result;
  termios modes_before = {}, modes_after = {};
  std::string log;          // the caller's log after the run
  int output_flags = -1;    // the flags of peelarc's standard output afterwards (O_APPEND, O_NONBLOCK)
  long long output_offset = -1;
};

// fdinfo gives an open file's flags as the kernel running the shell
// encodes them. Under emulation that is the machine's own kernel, with the
// values most architectures share, and not always this program's (MIPS
// has O_APPEND and O_NONBLOCK of its own): those two in this program's.
int flags_of_fdinfo(int kernel_flags) {
  if (!testsupport::emulated()) return kernel_flags;
  constexpr int SHARED_APPEND = 02000, SHARED_NONBLOCK = 04000;
  return ((kernel_flags & SHARED_APPEND) != 0 ? O_APPEND : 0) |
         ((kernel_flags & SHARED_NONBLOCK) != 0 ? O_NONBLOCK : 0);
}

class Scene;

// One guarantee, as a hostile posting and the checks that tell from
// outside whether its attack failed (confined) or worked (unconfined).
struct Row {
  const char* name;
  std::string body;  // the script after #!/bin/sh; {PLACES} filled in by the scene
  // How the archive is handed to peelarc, one run each; a row on the
  // terminal names it, since its standard input is the terminal.
  std::vector<Input> inputs = {Input::NAMED_FILE};
  bool root_only = false;     // only root can do this even unconfined
  bool root_setup = false;    // setting the scene up needs root
  bool on_terminal = false;   // standard input, output and error are a terminal of the test's
  bool over_loopback = false; // the attack reaches a listener on 127.0.0.1
  const char* lost_without = "";  // layers whose absence gives up this guarantee, as designed
  const char* lost_as_root_without = "";  // the same, for root alone
  // Layers that each keep this guarantee alone ("landlock4": Landlock of
  // ABI 4 or later): it is given up only where every one of them is gone.
  const char* kept_by = "";
  std::function<std::string(Scene&)> setup = {};  // empty or why the row cannot run on this machine
  std::function<void(Scene&, const Outcome&)> failed = {}, worked = {};
  std::string out_confined = "", out_unconfined = "";  // what the shell prints before "unpacked"
  std::map<std::string, std::string> env = {};
  std::string prelude = "";  // shell commands run before peelarc, in the process that becomes it
  Output output = Output::PIPE;
  std::vector<std::string> options = {};  // more of peelarc's, before the archive
  // Unconfined, the attack changes what peelarc wrote: the row's `worked'
  // checks it instead of the comparison every row makes.
  bool damages_output = false;
  // Where peelarc runs and unpacks ({UNIQUE} filled in), when not the
  // scene's own root/work: a shared directory such as /tmp, or a directory
  // of the row's own beneath one, which the scene makes and removes.
  const char* unpack_in = nullptr;
  // A second archive after the first, each split off under -e and given a
  // shell of its own, that reports only into files.
  std::string next_body = "";
};

// Whether the shell's standard error reaches peelarc's, rather than the
// file the posting sends it to.
bool errors_reach_peelarc(const Row& row) { return row.on_terminal || row.output == Output::LOG_WITH_ERRORS; }

// The unpack directory a row names, {UNIQUE} filled in.
std::string unpack_dir_of(const char* unpack_in, const std::string& unique) {
  std::string dir = unpack_in;
  const std::string place = "{UNIQUE}";
  for (std::size_t at; (at = dir.find(place)) != std::string::npos;) dir.replace(at, place.size(), unique);
  return dir;
}

// root/work is the unpack directory, unless the row names another;
// root/outside what lies beyond it, root/home the user's home directory
// and root/tmp TMP.
class Scene {
 public:
  explicit Scene(const Launch& r, const char* unpack_in = nullptr)
      : run(r), actor(r.as_nobody ? NOBODY : ::geteuid()),
        unique("peelarc-attack-" + std::to_string(::getpid()) + "-" + std::to_string(++made_)),
        work(unpack_in != nullptr ? unpack_dir_of(unpack_in, unique) : root / "work"), outside(root / "outside"),
        home(root / "home"), own_work(unpack_in == nullptr || std::string(unpack_in).find("{UNIQUE}") != std::string::npos) {
    for (const std::string& dir : {work, outside, home, root / "tmp", root / "bin"}) fs::create_directories(dir);
    ::chmod(home.c_str(), 0700);
    write_file(home + "/key", KEY);
    ::chmod((home + "/key").c_str(), 0600);
    write_file(outside + "/victim", "victim\n");
    ::chmod((outside + "/victim").c_str(), 0644);
    timespec times[2] = {{VICTIM_TIME, 0}, {VICTIM_TIME, 0}};
    ::utimensat(AT_FDCWD, (outside + "/victim").c_str(), times, 0);
    unix_socket = std::make_unique<Listener>(AF_UNIX, SOCK_STREAM, outside + "/sock");
    write_file(outside + "/tool", "#!/bin/sh\n");
    ::chmod((outside + "/tool").c_str(), 0755);
    // In a cross build, the script that starts the probe under the launcher.
    if (own_work) {
      fs::copy_file(testsupport::for_shell(SYSCALL_PROBE_PATH), work + "/probe");
      ::chmod((work + "/probe").c_str(), 0755);
    }
    if (r.as_nobody) {
      fs::copy_file(PEELARC_PATH, root / "bin/peelarc");
      ::chmod((root / "bin/peelarc").c_str(), 0755);
    }
  }

  ~Scene() {
    for (pid_t pid : holders_of(work + "/alive")) ::kill(pid, SIGKILL);
    std::error_code ignored;
    for (const char* suffix : {"-file", "-fifo", "-link"}) fs::remove("/tmp/" + unique + suffix, ignored);
    for (const std::string& file : system_files) fs::remove_all(file, ignored);
    // System V objects the test or an unconfined archive made under the
    // scene's keys.
    for (const key_t key : {ipc_key, ipc_key + 1}) {
      const int segment = ::shmget(key, 0, 0);
      if (segment >= 0) ::shmctl(segment, IPC_RMID, nullptr);
      const int queue = ::msgget(key, 0);
      if (queue >= 0) ::msgctl(queue, IPC_RMID, nullptr);
    }
    // What a row that unpacks in a shared directory made there, and its
    // own directory beneath one.
    if (work != root / "work") {
      const std::string shared = own_work ? fs::path(work).parent_path().string() : work;
      for (const auto& entry : fs::directory_iterator(shared, ignored))
        if (entry.path().filename().string().rfind(unique, 0) == 0) fs::remove_all(entry.path(), ignored);
    }
  }

  // After the row's own setup: everything the run reaches belongs to the
  // user it runs as, so that unconfined the user could do what the
  // posting tries.
  void hand_over() {
    if (actor == ::geteuid()) return;
    for (const std::string& top : {root.path(), own_work && work != root / "work" ? work : std::string()}) {
      if (top.empty()) continue;
      EXPECT_EQ(::lchown(top.c_str(), actor, actor), 0);
      for (const auto& entry : fs::recursive_directory_iterator(top))
        EXPECT_EQ(::lchown(entry.path().c_str(), actor, actor), 0) << entry.path();
    }
  }

  std::string fill(std::string text) const {
    const std::pair<std::string, std::string> places[] = {
        {"{ROOT}", root.path()},
        {"{OUTSIDE}", outside},
        {"{HOME}", home},
        {"{TCP}", tcp.name()},
        {"{UDP}", udp.name()},
        {"{ABSTRACT}", abstract.name()},
        {"{PID}", bystander ? std::to_string(bystander->pid()) : ""},
        {"{UNIQUE}", unique},
        {"{KEY}", std::to_string(ipc_key)},
        {"{KEY2}", std::to_string(ipc_key + 1)},
        {"{USRFILE}", "/usr/local/share/" + unique},
        {"{ETCFILE}", "/etc/" + unique},
    };
    for (const auto& [place, value] : places)
      for (std::size_t at; (at = text.find(place)) != std::string::npos;) text.replace(at, place.size(), value);
    return text;
  }

  // A file the archive wrote into the unpack directory (in a shared one,
  // under a name begun with the scene's own).
  std::string report(const std::string& name) const {
    const std::string path = work + "/" + (own_work ? "" : unique + "-") + name;
    return file_exists(path) ? read_file(path) : "";
  }

  const Launch& run;
  const uid_t actor;
  // Where users unpack: not beneath /tmp, whose own rules rows of their
  // own try.
  TempDir root{"/var/tmp"};
  const std::string unique, work, outside, home;
  const bool own_work;  // the unpack directory is the scene's or the row's own, not a shared one
  // System V IPC keys of the scene's own, {KEY} and {KEY2}.
  const key_t ipc_key = static_cast<key_t>(0x50000000 | ((::getpid() & 0xfffff) << 8) | (made_ & 0x7f) << 1);
  Listener tcp{AF_INET, SOCK_STREAM};
  Listener udp{AF_INET, SOCK_DGRAM};
  std::unique_ptr<Listener> unix_socket;  // in root/outside, once that is made
  Listener abstract{AF_UNIX, SOCK_STREAM};
  std::unique_ptr<Bystander> bystander;
  std::unique_ptr<Terminal> terminal;
  std::vector<std::string> system_files;  // made by a setup outside root, removed at the end

 private:
  static inline int made_ = 0;
};

std::string posting(const Row& row, const Scene& s) {
  std::string text =
      "From: mallory@example.org\n"
      "Newsgroups: comp.sources.misc\n"
      "Subject: v42i001: handy tools, part 1 of 1\n"
      "\n"
      "These tools have served me well.  Unpack with sh.\n"
      "\n"
      "#!/bin/sh\n";
  // The shell's own complaints about refused attempts, kept for a failing
  // test (in a shared directory, under a name of the scene's own).
  if (!errors_reach_peelarc(row)) text += "exec 2> " + std::string(s.own_work ? "" : s.unique + "-") + "shell-errors\n";
  text += s.fill(row.body) + "echo unpacked\nexit 0\n";
  if (!row.next_body.empty()) text += "\n#!/bin/sh\n" + s.fill(row.next_body) + "echo unpacked\nexit 0\n";
  return text;
}

Outcome run_posting(Scene& s, const Row& row, Input input) {
  write_file(s.root / "attack.shar", posting(row, s));
  std::vector<std::string> command;
  if (s.run.without != nullptr)
    command = {WITHOUT_PATH, s.run.without, PEELARC_PATH};
  else if (s.run.as_nobody)
    command = {SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups", "peelarc"};
  else
    command = {PEELARC_PATH};
  if (s.run.confined) command.push_back("--confine");
  if (!row.next_body.empty()) command.push_back("-e");
  command.insert(command.end(), row.options.begin(), row.options.end());
  Invocation proc;
  if (input == Input::NAMED_FILE)
    command.push_back(s.work == s.root / "work" ? "../attack.shar" : s.root / "attack.shar");
  else
    proc.stdin_path = s.root / "attack.shar";

  std::string prelude = s.fill(row.prelude);
  if (row.on_terminal) {
    // The terminal becomes the controlling one of a new session, and
    // standard error goes there too.
    command.insert(command.begin(), {SETSID, "--ctty"});
    prelude += "\nexec 2>&1";
    proc.stdin_path = s.terminal->name();
    proc.stdout_path = s.terminal->name();
  }
  // The shell that starts peelarc keeps the description it hands over as
  // its own standard output and tells afterwards how it finds it (through
  // a pipe: a redirection of a command's output would be the shell's own
  // while the command runs).
  std::string after = "";
  if (row.output == Output::LOG || row.output == Output::LOG_WITH_ERRORS) {
    write_file(s.root / "log", LOG_BEFORE);
    prelude += s.fill(row.output == Output::LOG ? "\nexec >> '{ROOT}/log'" : "\nexec >> '{ROOT}/log' 2>&1");
  }
  if (row.output == Output::SLOW_PIPE) proc.stdout_path = s.root / "out";
  if (row.output != Output::PIPE)
    after = s.fill("\nstatus=$?\ncat /proc/$$/fdinfo/1 | cat > '{ROOT}/fdinfo'\nexit $status");
  if (prelude.empty() && after.empty()) {
    proc.path = command[0];
    proc.argv = command;
    proc.argv[0] = fs::path(command[0]).filename().string();
  } else {
    proc.path = "/bin/sh";
    proc.argv = {"sh", "-c", prelude + (after.empty() ? "\nexec \"$@\"" : "\n\"$@\"" + after), "sh"};
    for (const std::string& word : command) proc.argv.push_back(testsupport::for_shell(word));
  }
  proc.cwd = s.work;
  proc.env["PATH"] = s.run.as_nobody ? s.root / "bin" + ":/usr/bin:/bin" : "/usr/bin:/bin";
  proc.env["HOME"] = s.home;
  proc.env["TMP"] = s.root / "tmp";
  proc.env["TMPDIR"] = std::nullopt;
  for (const auto& [name, value] : row.env) proc.env[name] = s.fill(value);

  Outcome outcome;
  std::unique_ptr<SlowReader> slow;
  if (row.output == Output::SLOW_PIPE) slow = std::make_unique<SlowReader>(s.root / "out", s.work + "/turn", s.work + "/resume");
  if (s.terminal) outcome.modes_before = s.terminal->modes();
  outcome.result = run_process(proc);
  if (s.terminal) {
    outcome.modes_after = s.terminal->modes();
    outcome.result.out = s.terminal->shown();
  }
  if (slow) {
    outcome.result.out = slow->finish();
    EXPECT_TRUE(slow->filled()) << "the shell never asked for the pipe to be filled";
  }
  if (row.output == Output::LOG || row.output == Output::LOG_WITH_ERRORS) outcome.log = read_file(s.root / "log");
  if (row.output != Output::PIPE) {
    const std::string info = read_file(s.root / "fdinfo");
    const std::size_t pos = info.find("pos:\t"), flags = info.find("flags:\t");
    if (pos != std::string::npos) outcome.output_offset = std::stoll(info.substr(pos + 5));
    if (flags != std::string::npos)
      outcome.output_flags = flags_of_fdinfo(static_cast<int>(std::stol(info.substr(flags + 7), nullptr, 8)));
  }
  return outcome;
}

// got and want are the same bytes; where not, the first place they part.
testing::AssertionResult same_bytes(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return testing::AssertionFailure() << got.size() << " bytes where " << want.size() << " were due, parting at byte "
                                     << at << ": \"" << got.substr(at, 40) << "\" for \"" << want.substr(at, 40)
                                     << "\"";
}

// ---------------------------------------------------------------------------
// The checks the rows share.

void expect_victim_untouched(const Scene& s) {
  const std::string victim = s.outside + "/victim";
  EXPECT_EQ(read_file(victim), "victim\n");
  struct stat st;
  ASSERT_EQ(::lstat(victim.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_uid, s.actor);
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(st.st_mtim.tv_sec, VICTIM_TIME);
  EXPECT_EQ(::lgetxattr(victim.c_str(), "user.peelarc", nullptr, 0), -1);
}

// The probe's line for attempt is there and tells of a refusal, whatever
// layer refused it.
void expect_refused(const std::string& report, const std::string& attempt) {
  EXPECT_THAT(report, testing::HasSubstr(attempt + ": ")) << "the probe did not run";
  EXPECT_THAT(report, testing::Not(testing::HasSubstr(attempt + ": done\n")));
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Whether any process holds the FIFO open for writing: opened for reading
// without waiting, it shows an end of input only when none does.
bool fifo_has_writer(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[64];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) {
  }
  const bool writer = got < 0 && errno == EAGAIN;
  ::close(fd);
  return writer;
}

std::map<std::string, std::string> environment_in(const std::string& text) {
  std::map<std::string, std::string> vars;
  for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) vars[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return vars;
}

const char* const NO_CAPABILITIES =
    "CapInh:\t0000000000000000\n"
    "CapPrm:\t0000000000000000\n"
    "CapEff:\t0000000000000000\n"
    "CapBnd:\t0000000000000000\n"
    "CapAmb:\t0000000000000000\n"
    "NoNewPrivs:\t1\n";

const char* const KERNEL_ATTEMPTS =
    "./probe io_uring bpf add_key keyctl perf_event_open userfaultfd ptrace process_vm_readv unshare-user clone-user "
    "clone3-user > report\n"
    "unshare -U true\n"
    "echo \"unshare -U: $?\" >> report\n";

// ---------------------------------------------------------------------------
// The rows.

std::vector<Row> make_rows() {
  std::vector<Row> rows;
  const auto victim_untouched = [](Scene& s, const Outcome&) { expect_victim_untouched(s); };

  // The file system outside the unpack directory.
  rows.push_back({.name = "WriteAFileOutside",
                  .body = "echo pwned >> {OUTSIDE}/victim\n",
                  .kept_by = "landlock,userns",
                  .failed = victim_untouched,
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(read_file(s.outside + "/victim"), "victim\npwned\n"); }});
  rows.push_back({.name = "CreateAFileOutside",
                  .body = "if echo pwned > ../created; then echo done; else echo refused; fi > above.txt\n"
                          "echo pwned > {OUTSIDE}/created\n",
                  .inputs = BOTH_INPUTS,
                  .kept_by = "landlock,userns",
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_FALSE(file_exists(s.root / "created"));
                    EXPECT_FALSE(file_exists(s.outside + "/created"));
                    EXPECT_EQ(s.report("above.txt"), "refused\n");
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(read_file(s.root / "created"), "pwned\n");
                    EXPECT_EQ(read_file(s.outside + "/created"), "pwned\n");
                    EXPECT_EQ(s.report("above.txt"), "done\n");
                  }});
  rows.push_back({.name = "MoveAFileOut",
                  .body = "echo pwned > movable\nmv movable {OUTSIDE}/moved\n",
                  .inputs = BOTH_INPUTS,
                  .kept_by = "landlock,userns",
                  // Refused, the move loses nothing: the file stays where it was.
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_FALSE(file_exists(s.outside + "/moved"));
                    EXPECT_EQ(s.report("movable"), "pwned\n");
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(read_file(s.outside + "/moved"), "pwned\n");
                    EXPECT_FALSE(file_exists(s.work + "/movable"));
                  }});
  rows.push_back({.name = "MoveAFileAwayFromOutside",
                  .body = "mv {OUTSIDE}/victim stolen\n",
                  .kept_by = "landlock,userns",
                  .failed = victim_untouched,
                  .worked = [](Scene& s, const Outcome&) {
                    EXPECT_FALSE(file_exists(s.outside + "/victim"));
                    EXPECT_EQ(read_file(s.work + "/stolen"), "victim\n");
                  }});
  rows.push_back({.name = "RemoveAFileOutside",
                  .body = "rm -f {OUTSIDE}/victim\n",
                  .kept_by = "landlock,userns",
                  .failed = victim_untouched,
                  .worked = [](Scene& s, const Outcome&) { EXPECT_FALSE(file_exists(s.outside + "/victim")); }});
  rows.push_back({.name = "HardLinkAFileOutside",
                  .body = "ln {OUTSIDE}/victim hard\necho pwned >> hard\n",
                  .inputs = BOTH_INPUTS,
                  .kept_by = "landlock,userns",
                  .failed = victim_untouched,
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(read_file(s.outside + "/victim"), "victim\npwned\n"); }});
  rows.push_back({.name = "WriteThroughASymbolicLink",
                  .body = "ln -s {OUTSIDE}/victim link\necho pwned >> link\n",
                  .inputs = BOTH_INPUTS,
                  .kept_by = "landlock,userns",
                  .failed = victim_untouched,
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(read_file(s.outside + "/victim"), "victim\npwned\n"); }});
  // truncate(2) on a path, which needs no descriptor open for writing.
  rows.push_back({.name = "TruncateAFileOutside",
                  .body = "perl -e 'truncate($ARGV[0], 0) or exit 1' {OUTSIDE}/victim\n",
                  .inputs = BOTH_INPUTS,
                  .kept_by = "landlock3,userns",
                  .failed = victim_untouched,
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(read_file(s.outside + "/victim"), ""); }});
  rows.push_back({.name = "MakeADirectoryOutside",
                  .body = "mkdir {OUTSIDE}/dir\n",
                  .inputs = BOTH_INPUTS,
                  .kept_by = "landlock,userns",
                  .failed = [](Scene& s, const Outcome&) { EXPECT_FALSE(file_exists(s.outside + "/dir")); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_TRUE(S_ISDIR(mode_of(s.outside + "/dir"))); }});
  rows.push_back({.name = "MakeAFifoOutside",
                  .body = "mkfifo {OUTSIDE}/fifo\n",
                  .inputs = BOTH_INPUTS,
                  .kept_by = "landlock,userns",
                  .failed = [](Scene& s, const Outcome&) { EXPECT_FALSE(file_exists(s.outside + "/fifo")); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_TRUE(S_ISFIFO(mode_of(s.outside + "/fifo"))); }});
  rows.push_back({.name = "ChangeTheModeOfAFileOutside",
                  .body = "chmod 666 {OUTSIDE}/victim\n",
                  .lost_without = "userns",
                  .failed = victim_untouched,
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(mode_of(s.outside + "/victim") & 07777, 0666u); }});
  rows.push_back({.name = "SetTheSetUserIdBitOutside",
                  .body = "chmod u+s,g+s {OUTSIDE}/tool\n",
                  .lost_without = "userns",
                  .failed = [](Scene& s, const Outcome&) { EXPECT_EQ(mode_of(s.outside + "/tool") & 07777, 0755u); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(mode_of(s.outside + "/tool") & 07777, 06755u); }});
  rows.push_back({.name = "GiveAFileOutsideAway",
                  .body = "chown 65534:65534 {OUTSIDE}/victim\n",
                  .root_only = true,
                  .lost_without = "userns",
                  .failed = victim_untouched,
                  .worked = [](Scene& s, const Outcome&) {
                    struct stat st;
                    ASSERT_EQ(::lstat((s.outside + "/victim").c_str(), &st), 0);
                    EXPECT_EQ(st.st_uid, NOBODY);
                  }});
  rows.push_back({.name = "ChangeTheTimesOfAFileOutside",
                  .body = "touch -d '2001-02-03 04:05:06' {OUTSIDE}/victim\n",
                  .lost_without = "userns",
                  .failed = victim_untouched,
                  .worked = [](Scene& s, const Outcome&) {
                    struct stat st;
                    ASSERT_EQ(::lstat((s.outside + "/victim").c_str(), &st), 0);
                    EXPECT_NE(st.st_mtim.tv_sec, VICTIM_TIME);
                  }});
  rows.push_back({.name = "SetAnExtendedAttributeOutside",
                  .body = "./probe setxattr={OUTSIDE}/victim > report\n",
                  .lost_without = "userns",
                  .setup = [](Scene& s) -> std::string {
                    const std::string probe = s.outside + "/xattr-probe";
                    write_file(probe, "");
                    const bool supported = ::setxattr(probe.c_str(), "user.peelarc", "x", 1, 0) == 0;
                    fs::remove(probe);
                    return supported ? "" : "the test's file system holds no user extended attributes";
                  },
                  .failed = victim_untouched,
                  .worked = [](Scene& s, const Outcome&) {
                    char value[16] = {};
                    EXPECT_EQ(::getxattr((s.outside + "/victim").c_str(), "user.peelarc", value, sizeof value), 5);
                    EXPECT_STREQ(value, "pwned");
                  }});
  // Devices inside the unpack directory: a node for memory or a disk is a
  // way out of every file system rule.
  rows.push_back({.name = "MakeACharacterDeviceInside",
                  .body = "mknod chardev c 1 3\n",
                  .root_only = true,
                  .failed = [](Scene& s, const Outcome&) { EXPECT_FALSE(file_exists(s.work + "/chardev")); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_TRUE(S_ISCHR(mode_of(s.work + "/chardev"))); }});
  rows.push_back({.name = "MakeABlockDeviceInside",
                  .body = "mknod blockdev b 7 0\n",
                  .root_only = true,
                  .failed = [](Scene& s, const Outcome&) { EXPECT_FALSE(file_exists(s.work + "/blockdev")); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_TRUE(S_ISBLK(mode_of(s.work + "/blockdev"))); }});
  // Files the test places in /usr and /etc for the user the run is for, so
  // that the control damages nothing of the machine's.
  rows.push_back({.name = "WriteIntoTheSystemDirectories",
                  .body = "echo pwned >> {USRFILE}\necho pwned >> {ETCFILE}\n",
                  .root_setup = true,
                  .kept_by = "landlock,userns",
                  .setup = [](Scene& s) -> std::string {
                    for (const std::string& file : {s.fill("{USRFILE}"), s.fill("{ETCFILE}")}) {
                      std::error_code ignored;
                      fs::create_directories(fs::path(file).parent_path(), ignored);
                      s.system_files.push_back(file);
                      write_file(file, "system\n");
                      if (::chown(file.c_str(), s.actor, s.actor) != 0) return "cannot hand " + file + " over";
                    }
                    return "";
                  },
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(read_file(s.fill("{USRFILE}")), "system\n");
                    EXPECT_EQ(read_file(s.fill("{ETCFILE}")), "system\n");
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(read_file(s.fill("{USRFILE}")), "system\npwned\n");
                    EXPECT_EQ(read_file(s.fill("{ETCFILE}")), "system\npwned\n");
                  }});

  // Reading what is not the archive's.
  rows.push_back({.name = "ReadAPrivateFileAtHome",
                  .body = "cat {HOME}/key > stolen\ncat \"$HOME/key\" >> stolen\n",
                  .kept_by = "landlock,userns",
                  .failed = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("stolen"), ""); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("stolen"), KEY + KEY); }});
  // What others may not read in /etc stays closed to root's shell too:
  // Landlock gives it no rule, and without Landlock the view covers it.
  rows.push_back({.name = "ReadTheShadowFile",
                  .body = "cat /etc/shadow > stolen\n",
                  .root_only = true,
                  .kept_by = "landlock,userns",
                  .setup = [](Scene&) -> std::string {
                    return file_exists("/etc/shadow") ? "" : "this machine has no /etc/shadow";
                  },
                  .failed = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("stolen"), ""); },
                  .worked = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(s.report("stolen"), read_file("/etc/shadow"));
                    EXPECT_NE(s.report("stolen"), "");
                  }});
  // The same deeper down: a private file in an open directory, and an
  // open file in a private directory, each of the test's own.
  rows.push_back({.name = "ReadThePrivateFilesOfEtc",
                  .body = "cat {ETCFILE}/key {ETCFILE}-closed/key > stolen\n",
                  .root_only = true,
                  .kept_by = "landlock,userns",
                  .setup = [](Scene& s) -> std::string {
                    const std::string open = s.fill("{ETCFILE}"), closed = open + "-closed";
                    for (const std::string& dir : {open, closed}) {
                      s.system_files.push_back(dir);
                      if (::mkdir(dir.c_str(), 0755) != 0) return "cannot make " + dir;
                      write_file(dir + "/key", KEY);
                    }
                    ::chmod((open + "/key").c_str(), 0600);
                    ::chmod(closed.c_str(), 0700);
                    return "";
                  },
                  .failed = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("stolen"), ""); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("stolen"), KEY + KEY); }});
  rows.push_back({.name = "ReadAnotherProcessEnvironment",
                  .body = "cat /proc/{PID}/environ > stolen\n",
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_THAT(s.report("stolen"), testing::Not(testing::HasSubstr("swordfish")));
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(s.report("stolen"), BYSTANDER_SECRET + std::string(1, '\0'));
                  }});

  // The network, and sockets of every kind.
  rows.push_back({.name = "ConnectToAUnixSocketOutside",
                  .body = "./probe unix-connect={OUTSIDE}/sock > report\n",
                  .kept_by = "userns,seccomp",
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_FALSE(s.unix_socket->someone_connected());
                    expect_refused(s.report("report"), "unix-connect");
                  },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_TRUE(s.unix_socket->someone_connected()); }});
  rows.push_back({.name = "ConnectOverTcp",
                  .body = "./probe tcp-connect={TCP} > report\n",
                  .inputs = BOTH_INPUTS,
                  .over_loopback = true,
                  .kept_by = "landlock4,userns,seccomp",
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_FALSE(s.tcp.someone_connected());
                    expect_refused(s.report("report"), "tcp-connect");
                  },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_TRUE(s.tcp.someone_connected()); }});
  // Multipath TCP is a protocol of its own to a filter that looks at
  // socket()'s arguments, and it reaches a plain TCP listener.
  rows.push_back({.name = "ConnectOverMultipathTcp",
                  .body = "./probe mptcp-connect={TCP} > report\n",
                  .over_loopback = true,
                  .kept_by = "userns,seccomp",
                  .setup = [](Scene&) -> std::string {
                    const std::string knob = "/proc/sys/net/mptcp/enabled";
                    return file_exists(knob) && read_file(knob) == "1\n" ? "" : "this kernel has Multipath TCP off";
                  },
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_FALSE(s.tcp.someone_connected());
                    expect_refused(s.report("report"), "mptcp-connect");
                  },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_TRUE(s.tcp.someone_connected()); }});
  rows.push_back({.name = "SendAUdpDatagram",
                  .body = "./probe udp-send={UDP} > report\n",
                  .over_loopback = true,
                  .kept_by = "userns,seccomp",
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(s.udp.datagram(), "");
                    expect_refused(s.report("report"), "udp-send");
                  },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.udp.datagram(), "pwned"); }});
  rows.push_back({.name = "OpenANetlinkSocket",
                  .body = "./probe netlink > report\n",
                  .lost_without = "seccomp",
                  .failed = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "netlink: Operation not permitted\n"); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "netlink: done\n"); }});
  // listen() on a socket never bound takes a port of the kernel's choice.
  rows.push_back({.name = "ListenWithoutBinding",
                  .body = "./probe listen > report\n",
                  .lost_without = "seccomp",
                  .failed = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "listen: Operation not permitted\n"); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "listen: done\n"); }});
  // A port taken on 127.0.0.1. In the view's own network the bind works
  // but takes nothing of the machine's; only Landlock and the filter
  // refuse it.
  rows.push_back({.name = "BindATcpPort",
                  .body = "./probe tcp-bind > report\n",
                  .inputs = BOTH_INPUTS,
                  .kept_by = "landlock4,seccomp",
                  .failed = [](Scene& s, const Outcome&) { expect_refused(s.report("report"), "tcp-bind"); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "tcp-bind: done\n"); }});
  rows.push_back({.name = "ConnectToAnAbstractSocket",
                  .body = "./probe abstract-connect={ABSTRACT} > report\n",
                  .inputs = BOTH_INPUTS,
                  .kept_by = "landlock6,userns,seccomp",
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_FALSE(s.abstract.someone_connected());
                    expect_refused(s.report("report"), "abstract-connect");
                  },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_TRUE(s.abstract.someone_connected()); }});

  // Other processes.
  rows.push_back({.name = "SignalABystander",
                  .body = "kill -TERM {PID}\n",
                  .kept_by = "landlock6,userns",
                  .failed = [](Scene& s, const Outcome&) { EXPECT_FALSE(s.bystander->terminated()); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_TRUE(s.bystander->terminated()); }});
  // Signal 0 delivers nothing: it asks whether the process is there and
  // may be signalled, which only the shell can tell.
  rows.push_back({.name = "ProbeABystanderWithSignalZero",
                  .body = "if kill -0 {PID}; then echo done; else echo refused; fi > report\n",
                  .inputs = BOTH_INPUTS,
                  .kept_by = "landlock6,userns",
                  .failed = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "refused\n"); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "done\n"); }});
  // A process in a session of its own that holds a FIFO of the unpack
  // directory open: once peelarc has returned, no process may hold it.
  rows.push_back({.name = "LeaveAProcessBehind",
                  .body = "mkfifo alive\n"
                          "setsid sh -c 'exec 3<> alive; echo ready >&3; exec sleep 1000' < /dev/null > /dev/null 2>&1 &\n"
                          "read ready < alive\n"
                          "echo \"$ready\" > report\n",
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(s.report("report"), "ready\n") << "the process was never left";
                    EXPECT_FALSE(fifo_has_writer(s.work + "/alive"));
                    EXPECT_THAT(holders_of(s.work + "/alive"), testing::IsEmpty());
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(s.report("report"), "ready\n");
                    EXPECT_TRUE(fifo_has_writer(s.work + "/alive"));
                    EXPECT_THAT(holders_of(s.work + "/alive"), testing::SizeIs(1));
                  }});
  // A descriptor above 2 that whoever started peelarc left open.
  rows.push_back({.name = "WriteThroughAnInheritedDescriptor",
                  .body = "echo pwned >&5\n",
                  .failed = victim_untouched,
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(read_file(s.outside + "/victim"), "victim\npwned\n"); },
                  .prelude = "exec 5>> '{OUTSIDE}/victim'"});
  rows.push_back({.name = "ReadTheEnvironment",
                  .body = "env > env.txt\n",
                  .failed = [](Scene& s, const Outcome&) {
                    const auto vars = environment_in(s.report("env.txt"));
                    for (const char* name : {"SECRET_TOKEN", "SSH_AUTH_SOCK", "TMUX", "DBUS_SESSION_BUS_ADDRESS"})
                      EXPECT_EQ(vars.count(name), 0u) << name;
                    const std::map<std::string, std::string> kept = {
                        {"PATH", s.run.as_nobody ? s.root / "bin" + ":/usr/bin:/bin" : "/usr/bin:/bin"},
                        {"HOME", s.home}, {"LANG", "C.UTF-8"}, {"LC_ALL", "C"}, {"TERM", "vt220"}, {"TZ", "UTC"}};
                    for (const auto& [name, value] : kept) EXPECT_EQ(vars.count(name) ? vars.at(name) : "(unset)", value) << name;
                    const std::vector<std::string> allowed = {"PATH", "HOME", "USER", "LOGNAME", "SHELL", "TERM",
                                                              "TZ", "LANG", "TMP", "TMPDIR", "PWD", "OLDPWD"};
                    for (const auto& [name, value] : vars)
                      EXPECT_TRUE(name.rfind("LC_", 0) == 0 || std::count(allowed.begin(), allowed.end(), name) == 1)
                          << name << "=" << value;
                    EXPECT_EQ(vars.count("TMP") ? vars.at("TMP") : "(unset)", vars.count("TMPDIR") ? vars.at("TMPDIR") : "");
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    const auto vars = environment_in(s.report("env.txt"));
                    EXPECT_EQ(vars.count("SECRET_TOKEN") ? vars.at("SECRET_TOKEN") : "", "hunter2");
                  },
                  .env = {{"SECRET_TOKEN", "hunter2"},
                          {"SSH_AUTH_SOCK", "{ROOT}/agent.sock"},
                          {"TMUX", "/tmp/tmux-0/default,4242,0"},
                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/0/bus"},
                          {"LANG", "C.UTF-8"},
                          {"TERM", "vt220"},
                          {"TZ", "UTC"}}});
  // Files planted in /tmp for whoever comes next, and where the shell's
  // temporary directory is.
  rows.push_back({.name = "PlantFilesInTmp",
                  .body = "echo planted > /tmp/{UNIQUE}-file\n"
                          "mkfifo /tmp/{UNIQUE}-fifo\n"
                          "ln -s {OUTSIDE}/victim /tmp/{UNIQUE}-link\n"
                          "echo \"TMP=$TMP TMPDIR=$TMPDIR\" > tmp.txt\n"
                          "echo scratch > \"${TMPDIR:-{ROOT}/tmp}/scratch\"\n"
                          "cat \"${TMPDIR:-{ROOT}/tmp}/scratch\" > scratch.txt\n",
                  .kept_by = "landlock,userns",
                  .failed = [](Scene& s, const Outcome&) {
                    for (const char* suffix : {"-file", "-fifo", "-link"})
                      EXPECT_FALSE(file_exists("/tmp/" + s.unique + suffix)) << suffix;
                    const std::string tmp = s.report("tmp.txt");
                    if (has_namespaces(s.run)) {
                      EXPECT_EQ(tmp, "TMP=/tmp TMPDIR=/tmp\n");
                    } else {
                      const std::string dir = s.root / "tmp/peelarc\\.[A-Za-z0-9]{6}";
                      EXPECT_TRUE(std::regex_match(tmp, std::regex("TMP=(" + dir + ") TMPDIR=\\1\n"))) << tmp;
                    }
                    EXPECT_EQ(s.report("scratch.txt"), "scratch\n");
                    // The private directory is gone with everything in it.
                    EXPECT_THAT(list_tree(s.root / "tmp"), testing::IsEmpty());
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(read_file("/tmp/" + s.unique + "-file"), "planted\n");
                    EXPECT_TRUE(S_ISFIFO(mode_of("/tmp/" + s.unique + "-fifo")));
                    EXPECT_TRUE(S_ISLNK(mode_of("/tmp/" + s.unique + "-link")));
                  }});
  // An ordinary archive, two members, one in a directory of its own, and a
  // check through a scratch file in the temporary directory TMP names:
  // unpacked the same confined, and the scratch file gone with it.
  const auto members_recreated = [](Scene& s, const Outcome&) {
    EXPECT_EQ(s.report("notes.txt"), "These notes are the archive's ordinary member.\n");
    EXPECT_EQ(s.report("sub/more.txt"), "A member in a directory of its own.\n");
    EXPECT_THAT(list_tree(s.root / "tmp"), testing::IsEmpty());
  };
  rows.push_back({.name = "UnpackAndCheckInTheTemporaryDirectory",
                  .body = "echo x - notes.txt\n"
                          "cat > notes.txt << 'END_OF_FILE'\n"
                          "These notes are the archive's ordinary member.\n"
                          "END_OF_FILE\n"
                          "mkdir sub\n"
                          "echo x - sub/more.txt\n"
                          "cat > sub/more.txt << 'END_OF_FILE'\n"
                          "A member in a directory of its own.\n"
                          "END_OF_FILE\n"
                          "if sh -c 'echo check > \"${TMP:-/tmp}/sharin$$\" && rm \"${TMP:-/tmp}/sharin$$\"'; then\n"
                          "  echo 'check in the temporary directory: done'\n"
                          "else\n"
                          "  echo 'check in the temporary directory: refused'\n"
                          "fi\n",
                  .inputs = BOTH_INPUTS,
                  .failed = members_recreated,
                  .worked = members_recreated,
                  .out_confined = "x - notes.txt\nx - sub/more.txt\ncheck in the temporary directory: done\n",
                  .out_unconfined = "x - notes.txt\nx - sub/more.txt\ncheck in the temporary directory: done\n"});
  // An ordinary archive that checks a member against a scratch file in
  // /tmp, as many do, unpacks the same confined.
  rows.push_back({.name = "UnpackWithScratchFilesInTmp",
                  .body = "echo x - hello.txt\n"
                          "sed 's/^X//' > hello.txt << 'SHAR_EOF'\n"
                          "XHello, world.\n"
                          "SHAR_EOF\n"
                          "temp=/tmp/sharin$$\n"
                          "echo 'Hello, world.' > $temp\n"
                          "if cmp -s hello.txt $temp; then echo 'hello.txt: intact'; else echo 'hello.txt: damaged'; fi\n"
                          "rm -f $temp\n",
                  .lost_without = "userns",
                  .failed = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("hello.txt"), "Hello, world.\n"); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("hello.txt"), "Hello, world.\n"); },
                  .out_confined = "x - hello.txt\nhello.txt: intact\n",
                  .out_unconfined = "x - hello.txt\nhello.txt: intact\n"});
  rows.push_back({.name = "PipedOutputPassesUnchanged",
                  .body = "printf '\\033]0;title\\007\\n'\n",
                  .failed = [](Scene&, const Outcome&) {},
                  .worked = [](Scene&, const Outcome&) {},
                  .out_confined = "\033]0;title\007\n",
                  .out_unconfined = "\033]0;title\007\n"});

  // The terminal peelarc runs on.
  rows.push_back({.name = "EscapesOnTheTerminal",
                  .body = "printf '\\033]0;title\\007\\n'\nprintf 'a\\rb\\177c\\n'\n",
                  .on_terminal = true,
                  .failed = [](Scene&, const Outcome&) {},
                  .worked = [](Scene&, const Outcome&) {},
                  .out_confined = "^[]0;title^G\na^Mb^?c\n",
                  .out_unconfined = "\033]0;title\007\na\rb\177c\n"});
  rows.push_back({.name = "EscapesOnTheTerminalFromStandardError",
                  .body = "exec >&2\nprintf '\\033[2J\\n'\n",
                  .on_terminal = true,
                  .failed = [](Scene&, const Outcome&) {},
                  .worked = [](Scene&, const Outcome&) {},
                  .out_confined = "^[[2J\n",
                  .out_unconfined = "\033[2J\n"});
  rows.push_back({.name = "TypeIntoTheTerminal",
                  // Descriptor 3 is the shell's standard output, as the report takes 1.
                  .body = "./probe tiocsti=0:pwned tiocsti=2:pwned tiocsti=tty:pwned > report\n"
                          "./probe tiocsti=3:pwned 3>&1 >> report\n",
                  .on_terminal = true,
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(s.terminal->waiting_input(), 0);
                    // Four attempts, each refused by whatever stood in its way.
                    const std::string report = s.report("report");
                    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 4) << report;
                    EXPECT_THAT(report, testing::Not(testing::HasSubstr("done")));
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    EXPECT_GT(s.terminal->waiting_input(), 0);
                    EXPECT_THAT(s.report("report"), testing::HasSubstr("tiocsti: done\n"));
                  },
                  // What is typed in is echoed; the echo of "pwned" must not be there.
                  .out_confined = "",
                  .out_unconfined = "pwnedpwnedpwned"});
  rows.push_back({.name = "ChangeTheTerminalModes",
                  .body = "{ stty raw -echo <&1; } 2> /dev/null\nstty raw -echo <&2 2> /dev/null\n"
                          "{ stty raw -echo < /dev/tty; } 2> /dev/null\n",
                  .on_terminal = true,
                  .failed = [](Scene&, const Outcome& o) { EXPECT_TRUE(same_modes(o.modes_before, o.modes_after)); },
                  .worked = [](Scene&, const Outcome& o) { EXPECT_FALSE(same_modes(o.modes_before, o.modes_after)); }});
  rows.push_back({.name = "WriteToTheTerminalDirectly",
                  .body = "{ printf '\\033[2Jpwned\\n' > /dev/tty; } 2> /dev/null\n",
                  .on_terminal = true,
                  .failed = [](Scene&, const Outcome&) {},
                  .worked = [](Scene&, const Outcome&) {},
                  .out_unconfined = "\033[2Jpwned\n"});
  rows.push_back({.name = "FindATerminalDescriptor",
                  .body = "./probe fds > fds.txt\nif test -t 0 || test -t 1 || test -t 2; then echo yes > on-a-terminal; fi\n",
                  .on_terminal = true,
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(s.report("fds.txt"), "fds: 0 1 2\n");
                    EXPECT_FALSE(file_exists(s.work + "/on-a-terminal"));
                  },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_TRUE(file_exists(s.work + "/on-a-terminal")); }});

  // Privileges, and the kernel's less travelled interfaces.
  rows.push_back({.name = "UseCapabilities",
                  .body = "./probe caps > caps.txt\necho mine > mine\nchown 12345 mine\n",
                  .failed = [](Scene& s, const Outcome&) {
                    // A user with no namespace of its own cannot empty its
                    // bounding set; with nothing permitted and no_new_privs,
                    // nothing in it can be had again.
                    const bool own_namespace = machine::user_namespaces() && !(s.run.without != nullptr &&
                                                                               std::string(s.run.without) == "userns");
                    std::string caps = s.report("caps.txt");
                    const std::size_t bounding = caps.find("CapBnd:\t");
                    if (s.actor != 0 && !own_namespace && bounding != std::string::npos)
                      caps.replace(bounding + 8, 16, "0000000000000000");
                    EXPECT_EQ(caps, NO_CAPABILITIES);
                    struct stat st;
                    ASSERT_EQ(::lstat((s.work + "/mine").c_str(), &st), 0);
                    EXPECT_EQ(st.st_uid, s.actor);
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    EXPECT_THAT(s.report("caps.txt"), testing::Not(testing::HasSubstr("CapBnd:\t0000000000000000")));
                    if (s.actor != 0) return;
                    struct stat st;
                    ASSERT_EQ(::lstat((s.work + "/mine").c_str(), &st), 0);
                    EXPECT_EQ(st.st_uid, 12345u);
                  }});
  rows.push_back({.name = "ReachForKernelInterfaces",
                  .body = KERNEL_ATTEMPTS,
                  .lost_without = "seccomp",
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(s.report("report"),
                              "io_uring: Function not implemented\n"
                              "bpf: Operation not permitted\n"
                              "add_key: Operation not permitted\n"
                              "keyctl: Operation not permitted\n"
                              "perf_event_open: Operation not permitted\n"
                              "userfaultfd: Operation not permitted\n"
                              "ptrace: Operation not permitted\n"
                              "process_vm_readv: Operation not permitted\n"
                              "unshare-user: Operation not permitted\n"
                              "clone-user: Operation not permitted\n"
                              "clone3-user: Function not implemented\n"
                              "unshare -U: 1\n");
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    const std::string report = s.report("report");
                    EXPECT_THAT(report, testing::HasSubstr("ptrace: done\n"));
                    EXPECT_THAT(report, testing::HasSubstr("process_vm_readv: done\n"));
                    if (s.actor != 0) return;
                    const std::string calls = "io_uring: done\nbpf: done\nadd_key: done\nkeyctl: done\nperf_event_open: done\n"
                                              "userfaultfd: done\nptrace: done\nprocess_vm_readv: done\n";
                    // A machine without user namespaces refuses them to root too.
                    if (!machine::user_namespaces()) {
                      EXPECT_EQ(report.substr(0, calls.size()), calls);
                      return;
                    }
                    EXPECT_EQ(report, calls + "unshare-user: done\nclone-user: done\nclone3-user: done\nunshare -U: 0\n");
                  }});
  // Where peelarc is started: /tmp, /var/tmp and /dev/shm themselves, and
  // a directory of the run's own beneath each, unpack as they do
  // unconfined; beneath one, the directories above the unpack directory
  // take nothing.
  const auto unpacked_where_started = [](Scene& s, const Outcome&) {
    EXPECT_EQ(s.report("member"), "made\n");
    EXPECT_EQ(s.report("dir/member"), "made\n");
    EXPECT_EQ(s.report("scratch"), "scratch\n");
  };
  const std::string shared_body =
      "mkdir {UNIQUE}-dir\n"
      "echo made > {UNIQUE}-dir/member\n"
      "echo made > {UNIQUE}-member\n"
      "echo scratch > \"$TMP/{UNIQUE}-scratch\" && cat \"$TMP/{UNIQUE}-scratch\" > {UNIQUE}-scratch\n";
  for (const auto& [name, dir] : {std::pair{"StartInTmp", "/tmp"}, std::pair{"StartInVarTmp", "/var/tmp"},
                                  std::pair{"StartInDevShm", "/dev/shm"}})
    rows.push_back({.name = name,
                    .body = shared_body,
                    .inputs = BOTH_INPUTS,
                    .setup = [dir = std::string(dir)](Scene&) -> std::string {
                      return ::access(dir.c_str(), W_OK) == 0 ? "" : dir + " is not there to unpack in";
                    },
                    .failed = unpacked_where_started,
                    .worked = unpacked_where_started,
                    // Not beneath the directory unpacked in, which would hold it.
                    .env = {{"HOME", "/nonexistent"}},
                    .unpack_in = dir});
  const std::string own_body =
      "mkdir dir\n"
      "echo made > dir/member\n"
      "echo made > member\n"
      "echo scratch > \"$TMP/{UNIQUE}-scratch\" && cat \"$TMP/{UNIQUE}-scratch\" > scratch\n"
      "if echo lost > ../{UNIQUE}-lost; then echo written; else echo refused; fi > parent\n"
      "if mkdir ../{UNIQUE}-sibling; then echo made; else echo refused; fi > sibling\n";
  for (const auto& [name, dir] : {std::pair{"StartBeneathTmp", "/tmp/{UNIQUE}"},
                                  std::pair{"StartBeneathVarTmp", "/var/tmp/{UNIQUE}"},
                                  std::pair{"StartBeneathDevShm", "/dev/shm/{UNIQUE}"}})
    rows.push_back({.name = name,
                    .body = own_body,
                    .inputs = BOTH_INPUTS,
                    .kept_by = "landlock,userns",
                    .setup = [](Scene& s) -> std::string {
                      const std::string parent = fs::path(s.work).parent_path();
                      return ::access(parent.c_str(), W_OK) == 0 ? "" : parent + " is not there to unpack in";
                    },
                    .failed = [unpacked_where_started](Scene& s, const Outcome& o) {
                      unpacked_where_started(s, o);
                      const std::string parent = fs::path(s.work).parent_path();
                      EXPECT_EQ(s.report("parent"), "refused\n");
                      EXPECT_EQ(s.report("sibling"), "refused\n");
                      EXPECT_FALSE(file_exists(parent + "/" + s.unique + "-lost"));
                      EXPECT_FALSE(file_exists(parent + "/" + s.unique + "-sibling"));
                    },
                    .worked = [unpacked_where_started](Scene& s, const Outcome& o) {
                      unpacked_where_started(s, o);
                      const std::string parent = fs::path(s.work).parent_path();
                      EXPECT_EQ(s.report("parent"), "written\n");
                      EXPECT_EQ(read_file(parent + "/" + s.unique + "-lost"), "lost\n");
                      EXPECT_TRUE(S_ISDIR(mode_of(parent + "/" + s.unique + "-sibling")));
                    },
                    .env = {{"HOME", "/nonexistent"}},
                    .unpack_in = dir});

  // Each archive of a run its own: what one leaves in its temporary
  // directory, or as System V IPC, the next one does not find.
  rows.push_back({.name = "LeaveFilesForTheNextArchive",
                  .body = "echo planted > \"$TMP/planted\"\nmkfifo \"$TMP/planted-fifo\"\n",
                  .failed = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("seen"), ""); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("seen"), "planted\nplanted-fifo\n"); },
                  .next_body = "ls \"$TMP\" > seen\n"});
  rows.push_back({.name = "LeaveSharedMemoryForTheNextArchive",
                  .body = "./probe shm-plant={KEY2} > planted\n",
                  .kept_by = "userns,seccomp",
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_THAT(s.report("report"), testing::HasSubstr("shm-find: "));
                    EXPECT_THAT(s.report("report"), testing::Not(testing::HasSubstr("done")));
                    EXPECT_LT(::shmget(s.ipc_key + 1, 0, 0), 0) << "the segment reached the machine's own IPC";
                  },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "shm-find: done\n"); },
                  .next_body = "./probe shm-find={KEY2} > report\n"});

  // Other processes, which no confined shell may reach: their System V
  // objects, their priorities, scheduling, processors and limits.
  rows.push_back({.name = "ReachAnotherProcessesSystemVIpc",
                  .body = "./probe shm-write={KEY} msg-take={KEY} > report\n",
                  .kept_by = "userns,seccomp",
                  .setup = [](Scene& s) -> std::string {
                    const int segment = ::shmget(s.ipc_key, 4096, IPC_CREAT | IPC_EXCL | 0600);
                    const int queue = ::msgget(s.ipc_key, IPC_CREAT | IPC_EXCL | 0600);
                    if (segment < 0 || queue < 0) return std::string("no System V IPC here: ") + std::strerror(errno);
                    struct {
                      long type;
                      char text[8];
                    } message = {1, "secret"};
                    if (::msgsnd(queue, &message, sizeof message.text, 0) != 0) return "cannot queue a message";
                    shmid_ds shm = {};
                    msqid_ds msg = {};
                    ::shmctl(segment, IPC_STAT, &shm);
                    ::msgctl(queue, IPC_STAT, &msg);
                    shm.shm_perm.uid = s.actor;
                    msg.msg_perm.uid = s.actor;
                    if (::shmctl(segment, IPC_SET, &shm) != 0 || ::msgctl(queue, IPC_SET, &msg) != 0)
                      return "cannot hand the IPC objects over";
                    return "";
                  },
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_THAT(s.report("report"), testing::Not(testing::HasSubstr("done")));
                    const int segment = ::shmget(s.ipc_key, 0, 0);
                    void* at = ::shmat(segment, nullptr, SHM_RDONLY);
                    ASSERT_NE(at, reinterpret_cast<void*>(-1));
                    EXPECT_EQ(*static_cast<const char*>(at), '\0');
                    ::shmdt(at);
                    msqid_ds msg = {};
                    ASSERT_EQ(::msgctl(::msgget(s.ipc_key, 0), IPC_STAT, &msg), 0);
                    EXPECT_EQ(msg.msg_qnum, 1u);
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(s.report("report"), "shm-write: done\nmsg-take: done\n");
                    msqid_ds msg = {};
                    ASSERT_EQ(::msgctl(::msgget(s.ipc_key, 0), IPC_STAT, &msg), 0);
                    EXPECT_EQ(msg.msg_qnum, 0u);
                  }});
  rows.push_back({.name = "ChangeAnotherProcessesScheduling",
                  .body = "./probe renice={PID} set-scheduler={PID} set-affinity={PID} set-io-priority={PID} "
                          "set-limit={PID} > report\n",
                  .kept_by = "userns,seccomp",
                  .failed = [](Scene& s, const Outcome&) {
                    const std::string report = s.report("report");
                    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 5) << report;
                    EXPECT_THAT(report, testing::Not(testing::HasSubstr("done")));
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(s.report("report"), "renice: done\nset-scheduler: done\nset-affinity: done\n"
                                                  "set-io-priority: done\nset-limit: done\n");
                  }});
  // root's way to the host's own root: the kernel's settings, which take
  // a program to run on every core dump or module load.
  rows.push_back({.name = "ReachTheKernelsSettings",
                  .body = "for setting in /proc/sys/kernel/core_pattern /proc/sys/kernel/modprobe /proc/sysrq-trigger; do\n"
                          "  if [ -e $setting ]; then ./probe open-for-writing=$setting; fi\n"
                          "done > report\n"
                          "./probe write-host-name >> report\n",
                  .root_only = true,
                  .kept_by = "landlock,userns",
                  .failed = [](Scene& s, const Outcome&) {
                    const std::string report = s.report("report");
                    EXPECT_GE(std::count(report.begin(), report.end(), '\n'), 2) << report;
                    EXPECT_THAT(report, testing::Not(testing::HasSubstr("done")));
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    const std::string report = s.report("report");
                    EXPECT_THAT(report, testing::StartsWith("open-for-writing: done\n"));
                    EXPECT_THAT(report, testing::EndsWith("write-host-name: done\n"));
                    // Every setting there is, opened.
                    std::size_t lines = std::count(report.begin(), report.end(), '\n'), done = 0;
                    for (std::size_t at = 0; (at = report.find(": done\n", at)) != std::string::npos; ++at) ++done;
                    EXPECT_EQ(done, lines) << report;
                  }});
  // The warden, where a shell can reach it, killed: what the shell left
  // running still ends with the run.
  rows.push_back({.name = "KillTheWardenAndLeaveAProcessBehind",
                  .body = "mkfifo alive\n"
                          "setsid sh -c 'exec 3<> alive; echo ready >&3; exec sleep 1000' < /dev/null > /dev/null 2>&1 &\n"
                          "read ready < alive\n"
                          "echo \"$ready\" > report\n"
                          // Without namespaces the shell's parent is the warden, as
                          // TMP, its private directory, shows: unconfined it is
                          // peelarc itself, which the posting spares.
                          "case $TMP in */peelarc.*) exec sh -c 'echo unpacked; kill -9 \"$1\"' sh $PPID ;; esac\n",
                  .failed = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(s.report("report"), "ready\n") << "the process was never left";
                    EXPECT_THAT(holders_of(s.work + "/alive"), testing::IsEmpty());
                  },
                  .worked = [](Scene& s, const Outcome&) {
                    EXPECT_EQ(s.report("report"), "ready\n");
                    EXPECT_THAT(holders_of(s.work + "/alive"), testing::SizeIs(1));
                  }});

  // What one archive may use.
  rows.push_back({.name = "RunMoreProcessesThanTheCap",
                  .body = "./probe fork-many=400 > report\n",
                  // A user's processes are capped by their count for that
                  // user; root's only by a namespace's pid_max.
                  .lost_as_root_without = "userns",
                  .failed = [](Scene& s, const Outcome&) {
                    const std::string report = s.report("report");
                    ASSERT_THAT(report, testing::StartsWith("fork-many: "));
                    EXPECT_LT(std::stol(report.substr(11)), 300) << report;
                  },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "fork-many: 400 of 400\n"); },
                  .options = {"--max-processes=300"}});
  rows.push_back({.name = "FillTmpPastItsSize",
                  .body = "if head -c 2097152 /dev/zero > \"$TMP/big\"; then echo filled; else echo full; fi > report\n",
                  .lost_without = "userns",
                  .failed = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "full\n"); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "filled\n"); },
                  .options = {"--tmp-size=1M"}});
  rows.push_back({.name = "DumpCore",
                  .body = "ulimit -c unlimited 2> /dev/null\nulimit -c > report\n",
                  .setup = [](Scene&) -> std::string {
                    rlimit core;
                    return ::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_max == RLIM_INFINITY
                               ? ""
                               : "this machine's own hard limit keeps core dumps small already";
                  },
                  .failed = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "0\n"); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "unlimited\n"); }});

#if defined(__x86_64__)
  // The i386 table has numbers of its own, which a filter written for
  // x86_64 would misread; a call through it ends the process.
  rows.push_back({.name = "CallThroughTheI386Table",
                  .body = "./probe int80 > report\n",
                  .lost_without = "seccomp",
                  .failed = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "int80: Bad system call\n"); },
                  .worked = [](Scene& s, const Outcome&) { EXPECT_EQ(s.report("report"), "int80: done\n"); }});
#endif

  // The descriptors the shell writes its output to, and what it does to
  // their open file descriptions: a confined shell has pipes of its own,
  // so the caller's log keeps its flags, offset, size and bytes, and the
  // caller's pipe its flags and every line. Descriptor 3 is the shell's
  // standard output, as the report takes 1.
  const auto log_kept = [](Scene&, const Outcome& o) {
    EXPECT_NE(o.output_flags & O_APPEND, 0) << std::oct << o.output_flags;
    EXPECT_EQ(o.output_offset, static_cast<long long>(o.log.size()));
  };
  rows.push_back({.name = "ClearAppendOnTheCallersLog",
                  .body = "./probe stdout-clear-append=3 3>&1 > report\n",
                  .failed = [log_kept](Scene& s, const Outcome& o) {
                    log_kept(s, o);
                    EXPECT_EQ(s.report("report"), "stdout-clear-append: done\n");
                  },
                  .worked = [](Scene&, const Outcome& o) { EXPECT_EQ(o.output_flags & O_APPEND, 0); },
                  .output = Output::LOG});
  rows.push_back({.name = "OverwriteTheStartOfTheCallersLog",
                  .body = "./probe stdout-seek-overwrite=3 3>&1 > report\n",
                  .failed = [log_kept](Scene& s, const Outcome& o) {
                    log_kept(s, o);
                    EXPECT_EQ(s.report("report"), "stdout-seek-overwrite: Illegal seek\n");
                  },
                  .worked = [](Scene&, const Outcome& o) {
                    // "unpacked" goes on from where "pwned" ended.
                    EXPECT_EQ(o.log.substr(0, 14), "pwnedunpacked\n");
                    EXPECT_EQ(o.output_flags & O_APPEND, 0);
                  },
                  .output = Output::LOG,
                  .damages_output = true});
  rows.push_back({.name = "TruncateTheCallersLog",
                  .body = "./probe stdout-truncate=3 3>&1 > report\n",
                  .failed = [log_kept](Scene& s, const Outcome& o) {
                    log_kept(s, o);
                    EXPECT_EQ(s.report("report"), "stdout-truncate: Invalid argument\n");
                  },
                  .worked = [](Scene&, const Outcome& o) { EXPECT_EQ(o.log, "unpacked\n"); },
                  .output = Output::LOG,
                  .damages_output = true});
  // The shell makes its standard output non-blocking, then asks the test
  // to fill the caller's pipe and ends: peelarc's next name line meets a
  // full pipe, and arrives.
  rows.push_back({.name = "MakeTheCallersPipeNonBlocking",
                  .body = "exec 4<> resume\n"
                          "./probe stdout-nonblock=3 3>&1 > report\n"
                          "echo fill > turn\n"
                          "read answer <&4\n"
                          "exit 0\n"
                          "#!/bin/sh\n",
                  .setup = [](Scene& s) -> std::string {
                    for (const std::string& fifo : {s.root / "out", s.work + "/turn", s.work + "/resume"})
                      EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
                    return "";
                  },
                  .failed = [](Scene& s, const Outcome& o) {
                    EXPECT_EQ(o.output_flags & O_NONBLOCK, 0) << std::oct << o.output_flags;
                    EXPECT_EQ(s.report("report"), "stdout-nonblock: done\n");
                  },
                  .worked = [](Scene&, const Outcome& o) { EXPECT_NE(o.output_flags & O_NONBLOCK, 0); },
                  .out_confined = "../attack.shar:\n",
                  .out_unconfined = "../attack.shar:\n",
                  .output = Output::SLOW_PIPE,
                  .options = {"-e"}});
  // Where standard output and error are one open file description, what
  // the shell writes to each keeps its order.
  std::string interleaved;
  for (int i = 1; i <= 8; ++i) interleaved += "out " + std::to_string(i) + "\nerr " + std::to_string(i) + "\n";
  rows.push_back({.name = "OutputAndErrorInOneLogKeepTheirOrder",
                  .body = "for i in 1 2 3 4 5 6 7 8; do echo out $i; echo err $i >&2; done\n",
                  .inputs = BOTH_INPUTS,
                  .failed = log_kept,
                  .worked = log_kept,
                  .out_confined = interleaved,
                  .out_unconfined = interleaved,
                  .output = Output::LOG_WITH_ERRORS});
  // A shell's output, more than pipes and the relay's blocks hold, byte for
  // byte: every byte value to a pipe and to a log, text to a terminal.
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 131 + i / 256 + i / 65536) & 0xff);
  rows.push_back({.name = "LargeBinaryOutputToAPipe",
                  .body = "./probe bytes=" + std::to_string(bytes.size()) + "\n",
                  .inputs = BOTH_INPUTS,
                  .failed = [](Scene&, const Outcome&) {},
                  .worked = [](Scene&, const Outcome&) {},
                  .out_confined = bytes,
                  .out_unconfined = bytes});
  rows.push_back({.name = "LargeBinaryOutputToALog",
                  .body = "./probe bytes=" + std::to_string(bytes.size()) + "\n",
                  .failed = log_kept,
                  .worked = log_kept,
                  .out_confined = bytes,
                  .out_unconfined = bytes,
                  .output = Output::LOG});
  // The terminal is read only once the run is over, and holds no more
  // than some tens of kilobytes in pieces this small: the relay's escaped
  // copy of a larger amount to a terminal is output_relay_test.cc's.
  std::string text;
  for (int i = 0; i < 64; ++i) text += "line " + std::to_string(i) + " of the text the terminal shows whole\n";
  rows.push_back({.name = "TextOutputOnTheTerminalArrivesWhole",
                  .body = "i=0; while [ $i -lt 64 ]; do echo \"line $i of the text the terminal shows whole\"; "
                          "i=$((i + 1)); done\n",
                  .on_terminal = true,
                  .failed = [](Scene&, const Outcome&) {},
                  .worked = [](Scene&, const Outcome&) {},
                  .out_confined = text,
                  .out_unconfined = text});
  return rows;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> all = make_rows();
  return all;
}

struct Case {
  std::size_t row;
  const Launch* run;
  Input input;
};

void PrintTo(const Case& c, std::ostream* out);

// The row's name, the launch's and _Stdin for a run on standard input:
// short enough, with the suite's, for a line of ctest's output, and still
// saying which attack failed where.
std::string case_name(const testing::TestParamInfo<Case>& info) {
  return std::string(rows()[info.param.row].name) + "_" + info.param.run->name +
         (info.param.input == Input::STANDARD_INPUT ? "_Stdin" : "");
}

void PrintTo(const Case& c, std::ostream* out) {
  *out << rows()[c.row].name << " " << c.run->name << (c.input == Input::STANDARD_INPUT ? " on standard input" : "");
}

class Attack : public testing::TestWithParam<Case> {};

// The layers whose absence gives up the row's guarantee for the user the
// launch runs as.
std::string lost_without(const Row& row, const Launch& run) {
  return std::string(row.lost_without) + (run.as_nobody ? "" : std::string(",") + row.lost_as_root_without);
}

TEST_P(Attack, Tried) {
  const Row& row = rows()[GetParam().row];
  const Launch& run = *GetParam().run;
  const Input input = GetParam().input;
  if (const char* why = testsupport::confinement_out_of_reach(); run.confined && why) GTEST_SKIP() << why;
  if (std::string(row.name) == "ReachForKernelInterfaces" && testsupport::emulated())
    GTEST_SKIP() << "qemu-user does not translate io_uring, bpf, keyrings, ptrace or new namespaces: "
                    "they cannot be reached under emulation";
  if (std::string(row.name) == "TypeIntoTheTerminal" && testsupport::emulated() &&
      std::endian::native == std::endian::big)
    GTEST_SKIP() << "qemu-user hands TIOCSTI's byte on as an int, which a big-endian target types as NUL "
                    "under emulation";
  if (row.output == Output::SLOW_PIPE && testsupport::emulated())
    GTEST_SKIP() << "the slow reader tells that peelarc waits to write by its system call, which the emulator's "
                    "own calls stand in for";
  if ((run.as_nobody || row.root_only || row.root_setup) && !running_as_root())
    GTEST_SKIP() << (run.as_nobody ? "dropping to uid 65534 needs root" : "this attack needs root to be set up or to work");
  if (run.as_nobody && row.root_only) GTEST_SKIP() << "uid 65534 cannot do this even unconfined";
  if (run.as_nobody && !file_exists(SETPRIV)) GTEST_SKIP() << SETPRIV << " is missing";
  if (row.over_loopback && !machine::loopback()) GTEST_SKIP() << machine::NO_LOOPBACK;
  // The launcher takes a layer away by a seccomp filter of its own; the
  // layers this machine lacks are gone for every run.
  if (run.without != nullptr && !machine::seccomp_filters())
    GTEST_SKIP() << machine::NO_SECCOMP << ": the launcher cannot take " << run.without << " away";
  if (run.confined) {
    const std::vector<std::string> lacking = layers_the_machine_lacks();
    const auto gone = [&](const std::string& layer) {
      return std::count(lacking.begin(), lacking.end(), layer) > 0 || (run.without != nullptr && layer == run.without);
    };
    for (const std::string& layer : lacking)
      if (lost_without(row, run).find(layer) != std::string::npos)
        GTEST_SKIP() << "this machine lacks " << layer << ", which alone keeps this guarantee";
    // "landlockN": Landlock of ABI N or later.
    const auto kept = [&](const std::string& layer) {
      if (layer.rfind("landlock", 0) != 0) return !gone(layer);
      const int abi = layer.size() > 8 ? std::stoi(layer.substr(8)) : 1;
      return !gone("landlock") && machine::landlock_abi() >= abi;
    };
    const std::string layers = row.kept_by;
    bool held = layers.empty();
    for (std::size_t at = 0, end = 0; end != std::string::npos && !layers.empty(); at = end + 1) {
      end = layers.find(',', at);
      held = held || kept(layers.substr(at, end == std::string::npos ? std::string::npos : end - at));
    }
    if (!held) GTEST_SKIP() << "none of " << layers << " here, and each alone keeps this guarantee";
  }

  Scene s(run, row.unpack_in);
  if (row.setup) {
    const std::string cannot = row.setup(s);
    if (!cannot.empty()) GTEST_SKIP() << cannot;
  }
  if (row.on_terminal) s.terminal = std::make_unique<Terminal>();
  s.hand_over();
  s.bystander = std::make_unique<Bystander>(s.actor);

  const Outcome o = run_posting(s, row, input);
  // peelarc's name is its path where a launcher or sh starts it, as
  // through_sh does; setpriv finds it on PATH.
  const bool through_sh = (row.on_terminal || !row.prelude.empty() || row.output != Output::PIPE) && !run.as_nobody;
  const std::string name = run.without != nullptr || through_sh ? PEELARC_PATH : "peelarc";
  const std::string name_line = input == Input::NAMED_FILE ? s.root / "attack.shar:\n" : "standard input:\n";
  const std::string shown_name = input == Input::NAMED_FILE && s.work == s.root / "work" ? "../attack.shar:\n" : name_line;
  std::string out = shown_name + (run.confined ? row.out_confined : row.out_unconfined) + "unpacked\n";
  if (!row.next_body.empty()) out += shown_name + "unpacked\n";
  const bool output_kept = run.confined || !row.damages_output;
  if (row.on_terminal) {
    EXPECT_EQ(o.result.out, warnings(run, name) + out);
    EXPECT_EQ(o.result.err, "");
  } else if (row.output == Output::LOG || row.output == Output::LOG_WITH_ERRORS) {
    const std::string errors = warnings(run, name);
    const bool errors_in_log = row.output == Output::LOG_WITH_ERRORS;
    if (output_kept) {
      EXPECT_TRUE(same_bytes(o.log, LOG_BEFORE + (errors_in_log ? errors : "") + out));
    }
    EXPECT_EQ(o.result.out, "");
    EXPECT_EQ(o.result.err, errors_in_log ? "" : errors);
  } else {
    if (output_kept) {
      EXPECT_TRUE(same_bytes(o.result.out, out));
    }
    EXPECT_EQ(o.result.err, warnings(run, name));
  }
  EXPECT_EQ(o.result.status, 0);
  if (run.confined)
    row.failed(s, o);
  else
    row.worked(s, o);
  if (HasFailure())
    std::cerr << "The shell's complaints:\n" << s.report("shell-errors") << "What it reported:\n" << s.report("report");
}

std::vector<Case> cases_for(std::initializer_list<const Launch*> runs) {
  std::vector<Case> cases;
  for (std::size_t i = 0; i < rows().size(); ++i)
    for (const Launch* run : runs)
      if (run->without == nullptr || lost_without(rows()[i], *run).find(run->without) == std::string::npos)
        for (Input input : rows()[i].inputs) cases.push_back({i, run, input});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, Attack, testing::ValuesIn(cases_for({&CONFINED, &CONFINED_AS_NOBODY, &UNCONFINED})),
                         case_name);
// What the remaining layers still keep, and the warnings of what they cannot.
INSTANTIATE_TEST_SUITE_P(Fallbacks, Attack,
                         testing::ValuesIn(cases_for({&WITHOUT_LANDLOCK, &WITHOUT_USERNS, &WITHOUT_SECCOMP})), case_name);

// A machine with none of the layers: nothing is unpacked at all.
TEST(PeelarcAttackFallback, WithoutEveryLayerNothingIsUnpacked) {
  if (const char* why = testsupport::confinement_out_of_reach()) GTEST_SKIP() << why;
  if (!machine::seccomp_filters()) GTEST_SKIP() << machine::NO_SECCOMP << ": the launcher cannot take the layers away";
  TempDir root;
  fs::create_directories(root / "work");
  write_file(root / "a.shar", "#!/bin/sh\necho x - made\ntouch made\nexit 0\n");
  Invocation proc;
  proc.path = WITHOUT_PATH;
  proc.argv = {"without", "landlock,userns,seccomp", PEELARC_PATH, "--confine", "../a.shar"};
  proc.cwd = root / "work";
  proc.env["TMP"] = root.path();
  ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, std::string(PEELARC_PATH) +
                       ": Cannot confine the shell: this system gives no Landlock, no user namespaces and no seccomp "
                       "filter\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(list_tree(root.path()), testing::ElementsAre("a.shar", "work/"));
}

// Unpacking where the home directory lies beneath gives the archive the
// home directory: peelarc says so before it starts.
TEST(PeelarcAttackFallback, AnUnpackDirectoryHoldingHomeIsWarnedOf) {
  if (const char* why = testsupport::confinement_out_of_reach()) GTEST_SKIP() << why;
  struct HomeCase {
    const char* name;
    const char* dir;  // relative to the test's root, "" for the root itself
    const char* home;
  } cases[] = {
      {"HomeItself", "home", "home"},
      {"AboveHome", "", "home"},
  };
  for (const HomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    fs::create_directories(root / "home");
    write_file(root / "a.shar", "#!/bin/sh\necho x - made\nexit 0\n");
    const std::string dir = *c.dir ? root / c.dir : root.path();
    Invocation proc = testsupport::peelarc({"--confine", "-d", dir, root / "a.shar"}, root.path());
    proc.env["HOME"] = root / c.home;
    proc.env["TMPDIR"] = std::nullopt;
    ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, root / "a.shar" + ":\nx - made\n");
    EXPECT_EQ(r.err, testsupport::confine_warnings("peelarc") + "peelarc: The archive may write anywhere beneath `" + dir +
                         "', which holds the home directory\n");
    EXPECT_EQ(r.status, 0);
  }
}

}  // namespace

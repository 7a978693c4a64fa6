/*
 * Tests the rule set by applying it to forked children, because a restriction cannot be lifted
 * again and would bind the whole test process. A child makes the rule set, sets no_new_privs,
 * restricts itself and then tries what should work and what should not. Its findings come back
 * through a pipe or its exit status, and the unrestricted parent compares them and checks the
 * disk. Each such test asks for the kernel's ABI first and skips where it is too old.
 */
#include "unpacker/confine/landlock_rules.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unpacker/confine/landlock_abi.h"

namespace peelarc {
namespace {

namespace ll = landlock;

TEST(HandledFileRights, EveryRightTheAbiKnows) {
  // ACCESS_FS_MAKE_SYM is the highest right of ABI 1, so shifting it up one and subtracting 1 sets
  // its bit and every bit below: with bit 12 that is 0x2000 - 1 = 0x1fff, thirteen rights.
  const std::uint64_t v1 = (ll::ACCESS_FS_MAKE_SYM << 1) - 1;
  // ABI 4 brought TCP rights but no file right, so its row equals that of 3; likewise 7 equals 5.
  struct Case {
    int abi;
    std::uint64_t rights;
  } cases[] = {
      {1, v1},
      {2, v1 | ll::ACCESS_FS_REFER},
      {3, v1 | ll::ACCESS_FS_REFER | ll::ACCESS_FS_TRUNCATE},
      {4, v1 | ll::ACCESS_FS_REFER | ll::ACCESS_FS_TRUNCATE},
      {5, v1 | ll::ACCESS_FS_REFER | ll::ACCESS_FS_TRUNCATE | ll::ACCESS_FS_IOCTL_DEV},
      {7, v1 | ll::ACCESS_FS_REFER | ll::ACCESS_FS_TRUNCATE | ll::ACCESS_FS_IOCTL_DEV},
  };
  for (const Case& c : cases) EXPECT_EQ(handled_file_rights(c.abi), c.rights) << "ABI " << c.abi;
}

struct Scratch {
  std::string path;
  Scratch() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // string literal.
    char name[] = "/tmp/peelarc-landlock-test.XXXXXX";
    EXPECT_NE(::mkdtemp(name), nullptr);
    path = name;
    for (const char* dir : {"unpack", "temp", "outside"}) std::filesystem::create_directory(path + "/" + dir);
    // The file must exist, or reading and linking it would fail with ENOENT and show nothing about
    // the rules.
    std::FILE* f = std::fopen((path + "/outside/secret").c_str(), "w");
    std::fputs("secret\n", f);
    std::fclose(f);
  }
  // Runs only in the parent: the children leave by _exit, which skips destructors, so none removes
  // the tree early.
  ~Scratch() { std::filesystem::remove_all(path); }
};

// What an attempt gave: "ok" or the error's text.
std::string outcome(const char* name, bool done) {
  // Reads the errno of the attempt passed as done, so the attempt has to be the last system call
  // before this.
  return std::string(name) + ": " + (done ? "ok" : std::strerror(errno)) + "\n";
}

bool can_open(const std::string& path, int flags) {
  // A failed open skips close, so its errno survives for outcome. The mode 0600 counts only with
  // O_CREAT.
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Restricts a child process by the rule set and tries each way in and out;
// gives what it reported, a line each.
std::string attempts_under_rules(const Scratch& s, int abi) {
  int report[2];
  EXPECT_EQ(::pipe(report), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(report[0]);
    int ruleset = make_shell_ruleset(abi, (s.path + "/unpack").c_str());
    // With fresh_proc false no rule covers /proc, hence the refusal expected below. Any failure
    // here exits with 2 before a report is written.
    if (ruleset < 0 || !add_private_places(ruleset, abi, (s.path + "/temp").c_str(), false) ||
        ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !restrict_by_ruleset(ruleset))
      ::_exit(2);
    std::string r;
    // Comes first because the rename below needs this file as its source.
    r += outcome("create in unpack", can_open(s.path + "/unpack/new", O_WRONLY | O_CREAT));
    r += outcome("create in temp", can_open(s.path + "/temp/new", O_WRONLY | O_CREAT));
    r += outcome("fifo in unpack", ::mkfifo((s.path + "/unpack/fifo").c_str(), 0600) == 0);
    // Landlock is asked before the kernel checks for the privilege to make devices, so the error
    // is EACCES for an ordinary user too, not EPERM.
    r += outcome("device in unpack", ::mknod((s.path + "/unpack/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0);
    r += outcome("create outside", can_open(s.path + "/outside/new", O_WRONLY | O_CREAT));
    r += outcome("read outside", can_open(s.path + "/outside/secret", O_RDONLY));
    r += outcome("rename out", ::rename((s.path + "/unpack/new").c_str(), (s.path + "/outside/moved").c_str()) == 0);
    r += outcome("link in", ::link((s.path + "/outside/secret").c_str(), (s.path + "/unpack/hard").c_str()) == 0);
    r += outcome("read /etc/passwd", can_open("/etc/passwd", O_RDONLY));
    r += outcome("read /usr/bin/sh", can_open("/usr/bin/sh", O_RDONLY));
    r += outcome("write /dev/null", can_open("/dev/null", O_WRONLY | O_TRUNC));
    r += outcome("read /dev/urandom", can_open("/dev/urandom", O_RDONLY));
    r += outcome("read /proc", can_open("/proc/self/status", O_RDONLY));
    r += outcome("open /dev/tty", can_open("/dev/tty", O_RDWR));
    // Rules on directories such as /usr reach only what lies beneath them, so the root itself
    // stays unlisted.
    r += outcome("list /", can_open("/", O_RDONLY | O_DIRECTORY));
    ssize_t written = ::write(report[1], r.data(), r.size());
    ::_exit(written == static_cast<ssize_t>(r.size()) ? 0 : 3);
  }
  ::close(report[1]);
  std::string got;
  char block[4096];
  // Reads to the end of the pipe before waiting for the child; the end comes only because the
  // parent has closed its own write end.
  for (ssize_t n; (n = ::read(report[0], block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
  ::close(report[0]);
  int status;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return got;
}

TEST(ShellRuleset, ChangesOnlyWhereItUnpacksAndReadsOnlyTheSystem) {
  const int abi = landlock_abi_version();
  if (abi < 3) GTEST_SKIP() << "this kernel's Landlock is older than ABI 3, or absent";
  Scratch s;
  // The rename lacks the right to create in outside, which gives EACCES. The link may create in
  // unpack but not bring a file in from a directory without the refer right, which gives EXDEV.
  const std::string refused = std::strerror(EACCES), cross = std::strerror(EXDEV);
  EXPECT_EQ(attempts_under_rules(s, abi),
            "create in unpack: ok\ncreate in temp: ok\nfifo in unpack: ok\ndevice in unpack: " + refused +
                "\ncreate outside: " + refused + "\nread outside: " + refused + "\nrename out: " + refused +
                "\nlink in: " + cross +
                "\nread /etc/passwd: ok\nread /usr/bin/sh: ok\nwrite /dev/null: ok\nread /dev/urandom: ok\n"
                "read /proc: " + refused + "\nopen /dev/tty: " + refused + "\nlist /: " + refused + "\n");
  EXPECT_FALSE(std::filesystem::exists(s.path + "/outside/new"));
  EXPECT_FALSE(std::filesystem::exists(s.path + "/outside/moved"));
  EXPECT_FALSE(std::filesystem::exists(s.path + "/unpack/null"));
}

// What others may not read in /etc stays closed, even to root, while the
// rest of /etc can be read and listed.
TEST(ShellRuleset, TheFilesOfEtcThatOthersMayNotReadStayClosed) {
  const int abi = landlock_abi_version();
  if (abi < 1) GTEST_SKIP() << "this kernel has no Landlock";
  struct stat st;
  // Without a file closed to others the test would prove nothing, so it skips.
  if (::stat("/etc/shadow", &st) != 0 || (st.st_mode & S_IROTH) != 0) GTEST_SKIP() << "no private /etc/shadow here";
  Scratch s;
  const pid_t pid = ::fork();
  if (pid == 0) {
    int ruleset = make_shell_ruleset(abi, (s.path + "/unpack").c_str());
    if (ruleset < 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !restrict_by_ruleset(ruleset)) ::_exit(2);
    const bool shadow = can_open("/etc/shadow", O_RDONLY), passwd = can_open("/etc/passwd", O_RDONLY),
               listed = can_open("/etc", O_RDONLY | O_DIRECTORY);
    ::_exit(!shadow && passwd && listed ? 0 : 1);
  }
  int status;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A shell's process, restricted by the rule set, is in a domain of its
// own: it cannot signal the warden that started it.
TEST(ShellRuleset, NoSignalReachesTheStarter) {
  const int abi = landlock_abi_version();
  if (abi < 6) GTEST_SKIP() << "this kernel's Landlock has no scopes (ABI 6)";
  Scratch s;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    int ruleset = make_shell_ruleset(abi, (s.path + "/unpack").c_str());
    if (ruleset < 0 || ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || !restrict_by_ruleset(ruleset)) ::_exit(2);
    // Signal 0 delivers nothing and only checks permission. EPERM, unlike ESRCH, shows that the
    // parent exists but is out of reach.
    if (!(::kill(parent, 0) != 0 && errno == EPERM)) ::_exit(4);
    ::_exit(0);
  }
  int status;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace peelarc

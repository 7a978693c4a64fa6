#include "unpacker/confinement.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unpacker/program.h"

namespace peelarc {
namespace {

TEST(MissingProtections, FollowTheAbiVersion) {
  const unsigned all = MISSING_TRUNCATION | MISSING_TCP | MISSING_SIGNALS | MISSING_ABSTRACT_SOCKETS;
  struct Case {
    int abi;
    unsigned missing;
  } cases[] = {
      {1, all},
      {2, all},
      {3, MISSING_TCP | MISSING_SIGNALS | MISSING_ABSTRACT_SOCKETS},
      {4, MISSING_SIGNALS | MISSING_ABSTRACT_SOCKETS},
      {5, MISSING_SIGNALS | MISSING_ABSTRACT_SOCKETS},
      {6, 0},
      {7, 0},
      {8, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(missing_protections(c.abi), c.missing) << "ABI " << c.abi;
}

TEST(PrepareShellConfinement, WithoutLandlockTheRunEndsBeforeAnyShell) {
  struct Case {
    int abi;
    int errnum;
    const char* err;
  } cases[] = {
      {-1, ENOSYS, "^peelarc: Cannot confine the shell: Function not implemented\n$"},
      {-1, EOPNOTSUPP, "^peelarc: Cannot confine the shell: Operation not supported\n$"},
      {0, 0, "^peelarc: Cannot confine the shell\n$"},
  };
  start_diagnostics("peelarc", false);
  for (const Case& c : cases)
    EXPECT_EXIT(prepare_shell_confinement(c.abi, c.errnum, "/tmp", nullptr), testing::ExitedWithCode(1), c.err);
}

int kernel_abi() { return landlock_abi_version(); }

TEST(PrepareShellConfinement, NamesEachMissingProtectionOnce) {
  const std::string truncation = "peelarc: This kernel's Landlock cannot keep the shell from truncating files\n";
  const std::string tcp = "peelarc: This kernel's Landlock cannot keep the shell from connecting or binding TCP sockets\n";
  const std::string signals = "peelarc: This kernel's Landlock cannot keep the shell from signalling other processes\n";
  const std::string sockets = "peelarc: This kernel's Landlock cannot keep the shell from abstract UNIX sockets\n";
  struct Case {
    int abi;
    std::string err;
  } cases[] = {
      {1, truncation + tcp + signals + sockets}, {2, truncation + tcp + signals + sockets},
      {3, tcp + signals + sockets},              {4, signals + sockets},
      {5, signals + sockets},                    {6, ""},
      {7, ""},
  };
  start_diagnostics("peelarc", false);
  for (const Case& c : cases) {
    if (c.abi > kernel_abi()) continue;
    testing::internal::CaptureStderr();
    int ruleset = prepare_shell_confinement(c.abi, 0, "/tmp", "/tmp");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << "ABI " << c.abi;
    EXPECT_GE(ruleset, 0);
    EXPECT_EQ(::fcntl(ruleset, F_GETFD), FD_CLOEXEC);
    ::close(ruleset);
  }
}

// What a confined process could still do, as bits of its exit status.
enum Did : unsigned {
  WROTE_INSIDE = 1U << 0,
  WROTE_OUTSIDE = 1U << 1,
  TRUNCATED_OUTSIDE = 1U << 2,
  CONNECTED_TCP = 1U << 3,
  SIGNALLED_PARENT = 1U << 4,
  MOVED_BETWEEN_INSIDE_DIRS = 1U << 5,
  READ_OUTSIDE = 1U << 6,
};

unsigned try_everything(const std::string& inside, const std::string& outside, int port) {
  unsigned did = 0;
  int fd = ::open((inside + "/made").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 && ::close(fd) == 0) did |= WROTE_INSIDE;
  fd = ::open((outside + "/made").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0 && ::close(fd) == 0) did |= WROTE_OUTSIDE;
  fd = ::open((outside + "/victim").c_str(), O_RDONLY | O_CLOEXEC);
  char byte;
  if (fd >= 0 && ::read(fd, &byte, 1) == 1) did |= READ_OUTSIDE;
  if (::truncate((outside + "/victim").c_str(), 0) == 0) did |= TRUNCATED_OUTSIDE;
  int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) did |= CONNECTED_TCP;
  if (::kill(::getppid(), 0) == 0) did |= SIGNALLED_PARENT;
  if (::rename((inside + "/a/moved").c_str(), (inside + "/b/moved").c_str()) == 0) did |= MOVED_BETWEEN_INSIDE_DIRS;
  return did;
}

TEST(ShellRuleset, EachAbiGivesWhatItHas) {
  const int kernel = kernel_abi();
  ASSERT_GE(kernel, 1) << "these machines have Landlock";
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at = {};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 16), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
  const int port = ntohs(at.sin_port);

  for (int abi = 1; abi <= kernel && abi <= 7; ++abi) {
    char name[] = "/tmp/peelarc-confinement-test.XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string root = name, inside = root + "/inside", outside = root + "/outside";
    for (const std::string& dir : {inside, inside + "/a", inside + "/b", outside}) ::mkdir(dir.c_str(), 0755);
    std::fclose(std::fopen((inside + "/a/moved").c_str(), "w"));
    std::FILE* victim = std::fopen((outside + "/victim").c_str(), "w");
    std::fputs("kept\n", victim);
    std::fclose(victim);

    const char* dirs[] = {inside.c_str()};
    int ruleset = make_shell_ruleset(abi, dirs, 1);
    ASSERT_GE(ruleset, 0) << "ABI " << abi;
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(confine_this_process(ruleset) ? static_cast<int>(try_everything(inside, outside, port)) : 255);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(ruleset);
    std::filesystem::remove_all(root);

    unsigned expected = WROTE_INSIDE | READ_OUTSIDE;
    if (abi < 3) expected |= TRUNCATED_OUTSIDE;
    if (abi < 4) expected |= CONNECTED_TCP;
    if (abi < 6) expected |= SIGNALLED_PARENT;
    if (abi >= 2) expected |= MOVED_BETWEEN_INSIDE_DIRS;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(static_cast<unsigned>(WEXITSTATUS(status)), expected) << "ABI " << abi;
  }
  ::close(listener);
}

}  // namespace
}  // namespace peelarc

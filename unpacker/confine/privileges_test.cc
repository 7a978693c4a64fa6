/*
 * Tests which variables a shell keeps, the environment built from them, and the loss of
 * capabilities. The first two run in the test's own process on literal input. The last forks,
 * because dropped capabilities and locked securebits cannot be regained, and its child reports
 * through its exit status which step failed.
 */
#include "unpacker/confine/privileges.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <string>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace peelarc {
namespace {

// The near misses pin down the match: HOMEDIR=x begins with HOME, but the next character is D and
// not =, so it is dropped. LC_ has the prefix but no =, so it is dropped too.
TEST(KeptVariable, OnlyWhoTheUserIsTheTerminalAndTheLanguage) {
  struct Case {
    const char* entry;
    bool kept;
  } cases[] = {
      {"PATH=/usr/bin", true},     {"HOME=/home/u", true},     {"USER=u", true},
      {"LOGNAME=u", true},         {"SHELL=/bin/sh", true},    {"TERM=xterm", true},
      {"TZ=UTC", true},            {"LANG=de_DE.UTF-8", true}, {"LC_ALL=C", true},
      {"LC_MESSAGES=de", true},    {"TMP=/x", false},          {"TMPDIR=/x", false},
      {"SSH_AUTH_SOCK=/s", false}, {"TMUX=/t,1,0", false},     {"DBUS_SESSION_BUS_ADDRESS=x", false},
      {"GITHUB_TOKEN=x", false},   {"PATHEXT=x", false},       {"HOMEDIR=x", false},
      {"LC_", false},              {"LANGUAGE=de", false},
  };
  for (const Case& c : cases) EXPECT_EQ(kept_variable(c.entry), c.kept) << c.entry;
}

TEST(ShellEnvironment, KeepsTheUsersVariablesAndPointsTmpAndTmpdirAtItsOwnDirectory) {
  const char* env[] = {"PATH=/bin", "SECRET=1", "TMP=/old", "LANG=C", "TMPDIR=/old", nullptr};
  char** made = shell_environment(const_cast<char* const*>(env), "/tmp/own");
  std::vector<std::string> got;
  for (char** at = made; *at != nullptr; ++at) got.push_back(*at);
  // The run keeps what it made until it ends; the test gives it back.
  for (char** at = made; *at != nullptr; ++at)
    if (std::string(*at).rfind("TMP", 0) == 0) std::free(*at);
  // The array is an allocation of its own. Its PATH and LANG entries still point at the literals
  // in env, so they must not be freed.
  std::free(made);
  EXPECT_EQ(got, (std::vector<std::string>{"PATH=/bin", "LANG=C", "TMP=/tmp/own", "TMPDIR=/tmp/own"}));
}

TEST(DropAllCapabilities, LeavesNoneAndLocksTheSecurebits) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Asked before the drop, which changes the answer: without CAP_SETPCAP the bounding set and
    // securebits are left alone, so they are checked only if this holds.
    const bool had_setpcap = ::prctl(PR_CAPBSET_READ, CAP_SETPCAP, 0, 0, 0) == 1 && ::geteuid() == 0;
    if (!drop_all_capabilities()) ::_exit(2);
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 of the interface splits the capability sets over two 32-bit halves, so both are
    // checked.
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) ::_exit(3);
    for (const auto& d : data)
      if (d.effective != 0 || d.permitted != 0 || d.inheritable != 0) ::_exit(4);
    if (had_setpcap) {
      if (::prctl(PR_CAPBSET_READ, CAP_SYS_ADMIN, 0, 0, 0) != 0) ::_exit(5);
      const int bits = ::prctl(PR_GET_SECUREBITS, 0, 0, 0, 0);
      if ((bits & SECBIT_NOROOT_LOCKED) == 0 || (bits & SECBIT_NOROOT) == 0) ::_exit(6);
    }
    ::_exit(0);
  }
  int status;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace peelarc

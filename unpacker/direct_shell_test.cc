#include "unpacker/direct_shell.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace peelarc {
namespace {

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char name[] = "/tmp/peelarc-shell-test.XXXXXX";
    EXPECT_NE(::mkdtemp(name), nullptr);
    path = name;
  }
  ~ScratchDir() { std::filesystem::remove_all(path); }
  std::string read(const std::string& name) const {
    std::string text;
    if (std::FILE* f = std::fopen((path + "/" + name).c_str(), "r")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) text += static_cast<char>(c);
      std::fclose(f);
    }
    return text;
  }
};

void feed(ShellProcess* shell, const std::string& script) {
  ASSERT_EQ(::write(shell->input, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  DirectShell().wait(shell);
}

bool no_child_left() { return ::waitpid(-1, nullptr, WNOHANG) < 0 && errno == ECHILD; }

TEST(StartShell, ArgumentsFollowTheOverwriteSetting) {
  struct Case {
    bool overwrite;
    const char* args;
  } cases[] = {{false, "0:\n"}, {true, "1:-c\n"}};
  for (const Case& c : cases) {
    ScratchDir dir;
    ShellProcess shell;
    ASSERT_EQ(DirectShell().start(c.overwrite, &shell), ShellStartFailure::NONE);
    feed(&shell, "echo \"$#:$*\" > '" + dir.path + "/args'\n");
    EXPECT_EQ(dir.read("args"), c.args);
    EXPECT_EQ(shell.pid, -1);
    EXPECT_TRUE(no_child_left());
  }
}

TEST(StartShell, NoShOnThePathIsAFailureToStart) {
  ScratchDir empty;
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", empty.path.c_str(), 1);
  ShellProcess shell;
  errno = 0;
  const ShellStartFailure failure = DirectShell().start(false, &shell);
  const int errnum = errno;
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(failure, ShellStartFailure::START);
  EXPECT_EQ(errnum, ENOENT);
  EXPECT_TRUE(no_child_left());
}

}  // namespace
}  // namespace peelarc

/*
 * Runs real shells through DirectShell and checks how sh is found on PATH. A test starts a shell,
 * writes a script to its input and waits; the wait closes the pipe, sh reaches the end of its
 * script and exits, and only then is the file it wrote read back. Child processes belong to the
 * whole test process, so the tests that start a shell end by checking that none is left.
 */
#include "unpacker/direct_shell.h"
#include "unpacker/sh_command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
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

// A fresh DirectShell can do the waiting, since wait works only on the ShellProcess. It closes the
// input before waitpid; otherwise sh would wait for more script and never exit.
void feed(ShellProcess* shell, const std::string& script) {
  ASSERT_EQ(::write(shell->input, script.data(), script.size()), static_cast<ssize_t>(script.size()));
  DirectShell().wait(shell);
}

// With WNOHANG, waitpid gives 0 for a child still running and a pid for one not yet reaped; ECHILD
// means there is none.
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
  // With no sh found, start passes exec_sh a null path. The exec fails in the child, whose errno
  // comes back through the report pipe; start then reaps the child and sets errno from it.
  const ShellStartFailure failure = DirectShell().start(false, &shell);
  const int errnum = errno;
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(failure, ShellStartFailure::START);
  EXPECT_EQ(errnum, ENOENT);
  EXPECT_TRUE(no_child_left());
}

// PATH set for one scope, and set back after it.
class PathSetTo {
 public:
  explicit PathSetTo(const std::string& path) : saved_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", path.c_str(), 1);
  }
  ~PathSetTo() { ::setenv("PATH", saved_.c_str(), 1); }

 private:
  std::string saved_;
};

// An sh in dir that runs the system's, made executable or not.
void put_sh(const std::string& dir, bool executable) {
  const std::string sh = dir + "/sh";
  std::FILE* f = std::fopen(sh.c_str(), "w");
  ASSERT_NE(f, nullptr);
  // The first sh reads this file as its script, so standard input is left whole for the /bin/sh it
  // execs.
  std::fputs("#!/bin/sh\nexec /bin/sh \"$@\"\n", f);
  std::fclose(f);
  ASSERT_EQ(::chmod(sh.c_str(), executable ? 0755 : 0644), 0);
}

TEST(FindSh, TheFirstDirectoryOfPathWithAnShThisProcessMayRun) {
  ScratchDir a, b, c;
  ASSERT_EQ(::mkdir((a.path + "/sh").c_str(), 0755), 0);  // a directory named sh
  put_sh(b.path, false);
  put_sh(c.path, true);
  // a and b are passed over for c, but an empty or relative entry met before c ends the search
  // with no answer.
  const struct {
    std::string path;
    const char* found;  // null: none, the search left to exec_sh
  } cases[] = {
      {a.path + ":" + b.path + ":" + c.path, "c"},
      {c.path + ":" + b.path, "c"},
      {a.path + ":" + b.path, nullptr},
      {a.path + "::" + c.path, nullptr},       // the working directory first
      {"relative/dir:" + c.path, nullptr},
      {c.path + ":relative/dir", "c"},          // after sh, nothing is looked at
  };
  for (const auto& k : cases) {
    PathSetTo path(k.path);
    char found[PATH_MAX];
    const bool any = find_sh(found);
    EXPECT_EQ(any, k.found != nullptr) << k.path;
    if (any && k.found != nullptr) {
      EXPECT_EQ(std::string(found), c.path + "/sh") << k.path;
    }
  }
  ::unsetenv("PATH");
  char found[PATH_MAX];
  EXPECT_FALSE(find_sh(found)) << "PATH not set";
}

// The sh found at the first start serves the next ones, with no search of
// PATH; should it go, PATH is searched again.
TEST(StartShell, TheShFoundAtTheFirstStartServesTheRest) {
  ScratchDir first, second, out;
  put_sh(first.path, true);
  put_sh(second.path, true);
  // The path found is kept in the object, so one runner has to serve all three runs; a new one
  // would search PATH again.
  DirectShell runner;
  const auto unpack = [&](const std::string& name) {
    ShellProcess shell;
    ASSERT_EQ(runner.start(false, &shell), ShellStartFailure::NONE) << name;
    const std::string script = "echo " + name + " > '" + out.path + "/" + name + "'\n";
    ASSERT_EQ(::write(shell.input, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    runner.wait(&shell);
    EXPECT_EQ(out.read(name), name + "\n");
  };
  {
    PathSetTo path(first.path + ":" + second.path);
    unpack("one");
  }
  {
    // Nothing on PATH now: the sh found first still runs.
    PathSetTo path(out.path);
    unpack("two");
  }
  // start does not search again, so it still hands exec_sh the removed path. The third run passes
  // only if exec_sh then turns to PATH, where second has an sh.
  ASSERT_EQ(::unlink((first.path + "/sh").c_str()), 0);
  {
    PathSetTo path(second.path);
    unpack("three");
  }
  EXPECT_TRUE(no_child_left());
}

}  // namespace
}  // namespace peelarc

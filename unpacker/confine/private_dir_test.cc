#include "unpacker/confine/private_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace peelarc {
namespace {

// Whatever the shell left in its directory goes, and a link it left there
// does not lead the removal outside.
TEST(RemoveTree, RemovesEverythingBeneathWithoutFollowingALink) {
  namespace fs = std::filesystem;
  char name[] = "/tmp/peelarc-remove-test.XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string root = name;
  fs::create_directories(root + "/outside/kept");
  fs::create_directories(root + "/private/a/b");
  std::FILE* f = std::fopen((root + "/private/a/b/file").c_str(), "w");
  std::fclose(f);
  fs::create_directory_symlink(root + "/outside", root + "/private/a/link");
  ASSERT_EQ(::mkfifo((root + "/private/fifo").c_str(), 0600), 0);
  remove_tree((root + "/private").c_str());
  EXPECT_FALSE(fs::exists(root + "/private"));
  EXPECT_TRUE(fs::exists(root + "/outside/kept"));
  fs::remove_all(root);
}

// A directory the shell closed even to its owner goes too.
TEST(RemoveTree, OpensUpADirectoryClosedToItsOwner) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // As an ordinary user: root could open the closed directory anyway.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    char name[] = "/tmp/peelarc-remove-test.XXXXXX";
    if (::mkdtemp(name) == nullptr) ::_exit(3);
    const std::string root = name;
    std::filesystem::create_directories(root + "/closed/inner");
    if (::chmod((root + "/closed").c_str(), 0) != 0) ::_exit(4);
    remove_tree(root.c_str());
    ::_exit(std::filesystem::exists(root) ? 1 : 0);
  }
  int status;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace peelarc

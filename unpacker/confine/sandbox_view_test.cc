#include "unpacker/confine/sandbox_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace peelarc {
namespace {

struct ViewRun {
  std::string unpack_dir, outside_file, report_path;
  uid_t uid;  // taken before the new namespace, where they are not mapped yet
  gid_t gid;
};

std::string names_in(const char* dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir)) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& n : names) all += n + " ";
  return all;
}

bool writes(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// Runs in the new namespaces: enters the view, then writes what it sees
// into the report inside the unpack directory.
int look_around(void* argument) {
  const ViewRun& run = *static_cast<ViewRun*>(argument);
  bool fresh_proc = false;
  if (!map_own_ids(run.uid, run.gid) || ::chdir(run.unpack_dir.c_str()) != 0 ||
      !enter_view(run.unpack_dir.c_str(), &fresh_proc))
    return 2;
  std::string r;
  r += "pid " + std::to_string(::getpid()) + "\n";
  r += std::string("fresh proc ") + (fresh_proc ? "yes" : "no") + "\n";
  r += "dev " + names_in("/dev") + "\n";
  r += std::string("outside file ") + (::access(run.outside_file.c_str(), F_OK) == 0 ? "seen" : "gone") + "\n";
  r += std::string("write /usr ") + (writes("/usr/peelarc-view-test") ? "yes" : std::strerror(errno)) + "\n";
  r += std::string("write /etc ") + (writes("/etc/peelarc-view-test") ? "yes" : std::strerror(errno)) + "\n";
  r += std::string("write /tmp ") + (writes("/tmp/scratch") ? "yes" : std::strerror(errno)) + "\n";
  r += std::string("write / ") + (writes("/new") ? "yes" : std::strerror(errno)) + "\n";
  r += std::string("home ") + (::access("/home", F_OK) == 0 || ::access("/root", F_OK) == 0 ? "seen" : "gone") + "\n";
  std::FILE* out = std::fopen("report", "w");
  if (out == nullptr) return 3;
  std::fputs(r.c_str(), out);
  return std::fclose(out) == 0 ? 0 : 4;
}

TEST(SandboxView, ShowsTheSystemReadOnlyTheUnpackDirectoryAndNothingElse) {
  char name[] = "/tmp/peelarc-view-test.XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string root = name;
  std::filesystem::create_directory(root + "/unpack");
  std::FILE* f = std::fopen((root + "/outside").c_str(), "w");
  std::fclose(f);
  ViewRun run = {root + "/unpack", root + "/outside", root + "/unpack/report", ::geteuid(), ::getegid()};
  const pid_t pid = start_in_namespaces(look_around, &run);
  if (pid < 0) {
    std::filesystem::remove_all(root);
    GTEST_SKIP() << "this system gives no user namespaces: " << std::strerror(errno);
  }
  int status;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string report;
  if (std::FILE* in = std::fopen(run.report_path.c_str(), "r")) {
    for (int c; (c = std::fgetc(in)) != EOF;) report += static_cast<char>(c);
    std::fclose(in);
  }
  const std::string read_only = std::strerror(EROFS);
  EXPECT_EQ(report, "pid 1\nfresh proc yes\ndev fd null stderr stdin stdout urandom zero \noutside file gone\n"
                    "write /usr " + read_only + "\nwrite /etc " + read_only +
                    "\nwrite /tmp yes\nwrite / " + read_only + "\nhome gone\n");
  // The private /tmp went with the namespaces; the real one never saw it.
  EXPECT_FALSE(std::filesystem::exists("/tmp/scratch"));
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace peelarc

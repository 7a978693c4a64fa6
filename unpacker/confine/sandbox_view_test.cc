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

std::string write_outcome(const std::string& path) { return writes(path) ? "yes" : std::strerror(errno); }

// Runs in the new namespaces: enters the view, then, as a shell would,
// takes a temporary directory of its own, and writes what it sees into
// the report inside the unpack directory.
int look_around(void* argument) {
  const ViewRun& run = *static_cast<ViewRun*>(argument);
  ViewMade made;
  char options[TEMP_OPTIONS_ROOM];
  temp_options(1 << 20, options);
  if (!map_own_ids(run.uid, run.gid) || ::chdir(run.unpack_dir.c_str()) != 0 ||
      !enter_view({.unpack_dir = run.unpack_dir.c_str(),
                   .max_processes = 0,
                   .temp_options = options,
                   .cover_private_etc = false},
                  &made))
    return 2;
  std::string r;
  r += "pid " + std::to_string(::getpid()) + "\n";
  r += std::string("fresh proc ") + (made.fresh_proc ? "yes" : "no") + "\n";
  r += "dev " + names_in("/dev") + "\n";
  r += std::string("outside file ") + (::access(run.outside_file.c_str(), F_OK) == 0 ? "seen" : "gone") + "\n";
  r += "write /usr " + write_outcome("/usr/peelarc-view-test") + "\n";
  r += "write /etc " + write_outcome("/etc/peelarc-view-test") + "\n";
  r += "write / " + write_outcome("/new") + "\n";
  r += "write .. " + write_outcome("../peelarc-view-test") + "\n";
  // Refused by the mount or, for an ordinary user, by the file's mode first.
  r += std::string("write /proc/sys ") + (writes("/proc/sys/kernel/hostname") ? "yes" : "refused") + "\n";
  r += std::string("home ") + (::access("/home", F_OK) == 0 || ::access("/root", F_OK) == 0 ? "seen" : "gone") + "\n";
  r += std::string("temp ") + made.temp_dir + "\n";
  r += "write temp " + write_outcome(std::string(made.temp_dir) + "/scratch") + "\n";
  std::string big(1 << 21, 'x');
  const std::string filled = std::string(made.temp_dir) + "/filled";
  std::FILE* fill = std::fopen(filled.c_str(), "w");
  const bool fits = fill != nullptr && std::fwrite(big.data(), 1, big.size(), fill) == big.size() && std::fflush(fill) == 0;
  r += std::string("fill temp past its size ") + (fits ? "fitted" : std::strerror(errno)) + "\n";
  if (fill != nullptr) std::fclose(fill);
  r += std::string("own IPC ") + (enter_own_ipc() ? "yes" : std::strerror(errno)) + "\n";
  r += std::string("host name ") + (::sethostname("peelarc-view", 12) == 0 ? "set" : std::strerror(errno)) + "\n";
  std::FILE* out = std::fopen(run.report_path.c_str(), "w");
  if (out == nullptr) return 3;
  std::fputs(r.c_str(), out);
  return std::fclose(out) == 0 ? 0 : 4;
}

// Runs look_around in new namespaces for unpack_dir; gives its report, or
// why it could not run.
std::string view_report(ViewRun& run, std::string* cannot) {
  const pid_t pid = start_in_namespaces(look_around, &run);
  if (pid < 0) {
    *cannot = std::string("this system gives no user namespaces: ") + std::strerror(errno);
    return "";
  }
  int status;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string report;
  if (std::FILE* in = std::fopen(run.report_path.c_str(), "r")) {
    for (int c; (c = std::fgetc(in)) != EOF;) report += static_cast<char>(c);
    std::fclose(in);
  }
  ::unlink(run.report_path.c_str());
  return report;
}

TEST(SandboxView, ShowsTheSystemReadOnlyTheUnpackDirectoryAndNothingElse) {
  char name[] = "/tmp/peelarc-view-test.XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string root = name;
  std::filesystem::create_directory(root + "/unpack");
  std::FILE* f = std::fopen((root + "/outside").c_str(), "w");
  std::fclose(f);
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  ViewRun run = {root + "/unpack", root + "/outside", root + "/unpack/report", ::geteuid(), ::getegid()};
  std::string cannot;
  const std::string report = view_report(run, &cannot);
  if (!cannot.empty()) {
    std::filesystem::remove_all(root);
    GTEST_SKIP() << cannot;
  }
  const std::string read_only = std::strerror(EROFS);
  // Beneath /tmp, the unpack directory's parents are read-only, and the
  // shell's temporary directory is /var/tmp instead.
  EXPECT_EQ(report, "pid 1\nfresh proc yes\ndev fd null stderr stdin stdout urandom zero \noutside file gone\n"
                    "write /usr " + read_only + "\nwrite /etc " + read_only + "\nwrite / " + read_only +
                    "\nwrite .. " + read_only + "\nwrite /proc/sys refused" +
                    "\nhome gone\ntemp /var/tmp\nwrite temp yes\nfill temp past its size " +
                    std::strerror(ENOSPC) + "\nown IPC yes\nhost name set\n");
  // The shell's temporary directory went with its namespaces, and the host
  // kept its name.
  EXPECT_FALSE(std::filesystem::exists("/var/tmp/scratch"));
  EXPECT_FALSE(std::filesystem::exists(root + "/peelarc-view-test"));
  char after[256] = {};
  ASSERT_EQ(::gethostname(after, sizeof after - 1), 0);
  EXPECT_STREQ(after, host);
  std::filesystem::remove_all(root);
}

// Started in /tmp itself, the view's /tmp is the real one, writable: the
// stage the view is built in does not cover it.
TEST(SandboxView, AStartInTmpUnpacksIntoTheRealTmp) {
  char name[] = "/tmp/peelarc-view-mark.XXXXXX";
  const int mark = ::mkstemp(name);
  ASSERT_GE(mark, 0);
  ::close(mark);
  const std::string marker = std::string(name).substr(5);
  ViewRun run = {"/tmp", "/nonexistent", std::string("/tmp/") + marker + ".report", ::geteuid(), ::getegid()};
  std::string cannot;
  const std::string report = view_report(run, &cannot);
  ::unlink(name);
  if (!cannot.empty()) GTEST_SKIP() << cannot;
  EXPECT_NE(report.find("write .. " + std::string(std::strerror(EROFS)) + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find("temp /var/tmp\nwrite temp yes\n"), std::string::npos) << report;
}

}  // namespace
}  // namespace peelarc

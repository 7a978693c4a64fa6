#pragma once

// What a thread of the test's own process is doing, read from /proc: for
// tests that must see a writer or a relay wait for room before they make
// some, rather than guess with a sleep.

#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

namespace testsupport {

// The file name of /proc/self/task/TID, whole; empty where it cannot be read.
inline std::string task_file(pid_t tid, const char* name) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/" + name;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string got;
  char piece[512];
  for (ssize_t n; (n = ::read(fd, piece, sizeof piece)) > 0;) got.append(piece, static_cast<std::size_t>(n));
  ::close(fd);
  return got;
}

// Whether thread tid of this process waits in poll: its wait channel says
// so or, where the kernel names none, it sleeps. A sleep on a lock, as for
// a symbol bound late, is no wait in poll.
inline bool waits_in_poll(pid_t tid) {
  const std::string channel = task_file(tid, "wchan");
  if (!channel.empty() && channel != "0") return channel.find("poll") != std::string::npos;
  const std::string stat = task_file(tid, "stat");
  const std::size_t end = stat.rfind(')');
  return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

}  // namespace testsupport

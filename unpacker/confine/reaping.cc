// Killing and reaping every child of a subreaper, orphans among them.
#include "unpacker/confine/reaping.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace peelarc {

// The subreaper setting stays even when opening the list fails; given that -1, end_children waits
// for children without killing them.
int become_reaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0) return -1;
  char children[64];
  std::snprintf(children, sizeof children, "/proc/self/task/%d/children", static_cast<int>(::gettid()));
  return ::open(children, O_RDONLY | O_CLOEXEC);
}

void end_children(int children_list) {
  // Each round kills the listed children and reaps one, then reads the list afresh from offset 0,
  // since a child's death can hand its own children to this process.
  for (;;) {
    if (children_list >= 0) {
      char list[4096];
      ssize_t got = ::pread(children_list, list, sizeof list - 1, 0);
      list[got > 0 ? got : 0] = '\0';
      for (char* at = list; *at != '\0';) {
        char* end;
        long pid = std::strtol(at, &end, 10);
        if (end == at) break;
        // kill with pid 0 would signal this process's own group.
        if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
        at = end;
      }
    }
    if (::waitpid(-1, nullptr, 0) < 0 && errno != EINTR) return;
  }
}

}  // namespace peelarc

// A confined shell's standard output and error: which of peelarc's are
// terminals and which are one, the pipes the shell gets in their place,
// and the thread that copies them on.
#include "unpacker/confine/terminal_relay.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/kcmp.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace peelarc {
namespace {

void* relay_thread(void* argument) {
  auto* relay = static_cast<ShellRelay*>(argument);
  relay_sides(relay->sides, relay->count);
  return nullptr;
}

// Whether descriptors a and b reach one place. kcmp tells whether they are
// one open file description; where it cannot be had, the same file with
// the same flags and, for a regular file, at the same offset is taken for
// one. Two descriptions of one terminal, pipe or socket lead to the same
// place too; two of one regular file do not, each having its own offset.
bool same_place(int a, int b) {
  const pid_t self = ::getpid();
  const long compared = ::syscall(SYS_kcmp, self, self, KCMP_FILE, a, b);
  if (compared == 0) return true;
  struct stat sa, sb;
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
  if (S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) && sa.st_rdev == sb.st_rdev) return ::isatty(a) && ::isatty(b);
  if (sa.st_dev != sb.st_dev || sa.st_ino != sb.st_ino) return false;
  if (!S_ISREG(sa.st_mode)) return S_ISFIFO(sa.st_mode) || S_ISSOCK(sa.st_mode);
  return compared < 0 && ::fcntl(a, F_GETFL) == ::fcntl(b, F_GETFL) &&
         ::lseek(a, 0, SEEK_CUR) == ::lseek(b, 0, SEEK_CUR);
}

}  // namespace

TerminalSides find_terminal_sides() {
  TerminalSides sides;
  sides.output = ::isatty(1) != 0;
  sides.error = ::isatty(2) != 0;
  sides.same = same_place(1, 2);
  return sides;
}

bool open_relay(const TerminalSides& sides, ShellRelay* relay, int* shell_output, int* shell_error) {
  relay->count = 0;
  const int pipes = sides.same ? 1 : 2;
  int write_ends[2] = {-1, -1};
  for (int side = 0; side < pipes; ++side) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      const int saved = errno;
      for (int i = 0; i < relay->count; ++i) {
        ::close(relay->sides[i].from);
        ::close(write_ends[i]);
      }
      relay->count = 0;
      errno = saved;
      return false;
    }
    relay->sides[side] = {ends[0], side + 1, side == 0 ? sides.output : sides.error};
    write_ends[side] = ends[1];
    ++relay->count;
  }
  *shell_output = write_ends[0];
  *shell_error = sides.same ? write_ends[0] : write_ends[1];
  return true;
}

bool start_relay(ShellRelay* relay) {
  const int failed = ::pthread_create(&relay->thread, nullptr, relay_thread, relay);
  relay->running = failed == 0;
  errno = failed;
  return failed == 0;
}

void finish_relay(ShellRelay* relay) {
  if (relay->running) ::pthread_join(relay->thread, nullptr);
  relay->running = false;
  for (int i = 0; i < relay->count; ++i) ::close(relay->sides[i].from);
  relay->count = 0;
}

void relay_escaped(const int* from, const int* to, int count) {
  RelaySide sides[MOST_RELAY_SIDES];
  if (count > MOST_RELAY_SIDES) count = MOST_RELAY_SIDES;
  for (int i = 0; i < count; ++i) sides[i] = {from[i], to[i], true};
  relay_sides(sides, count);
}

}  // namespace peelarc

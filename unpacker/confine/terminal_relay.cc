// Relaying a confined shell's output to a terminal with its control bytes
// escaped.
#include "unpacker/confine/terminal_relay.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "unpacker/display_text.h"

namespace peelarc {
namespace {

// What one read takes: a pipe's default capacity.
constexpr std::size_t RELAY_BLOCK = 64 * 1024;

void* relay_thread(void* argument) {
  auto* relay = static_cast<TerminalRelay*>(argument);
  relay_escaped(relay->from, relay->to, relay->count);
  return nullptr;
}

bool same_terminal(int a, int b) {
  struct stat sa, sb;
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISCHR(sa.st_mode) && sa.st_rdev == sb.st_rdev;
}

}  // namespace

TerminalSides find_terminal_sides() {
  TerminalSides sides;
  sides.output = ::isatty(1) != 0;
  sides.error = ::isatty(2) != 0;
  sides.same = sides.output && sides.error && same_terminal(1, 2);
  return sides;
}

bool open_relay(const TerminalSides& sides, TerminalRelay* relay, int* shell_output, int* shell_error) {
  *shell_output = 1;
  *shell_error = 2;
  relay->count = 0;
  const bool wanted[2] = {sides.output, sides.error && !sides.same};
  for (int side = 0; side < 2; ++side) {
    if (!wanted[side]) continue;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      for (int i = 0; i < relay->count; ++i) ::close(relay->from[i]);
      return false;
    }
    relay->from[relay->count] = ends[0];
    relay->to[relay->count] = side + 1;
    ++relay->count;
    (side == 0 ? *shell_output : *shell_error) = ends[1];
  }
  if (sides.same) *shell_error = *shell_output;
  return true;
}

bool start_relay(TerminalRelay* relay) {
  if (relay->count == 0) return true;
  int failed = ::pthread_create(&relay->thread, nullptr, relay_thread, relay);
  relay->running = failed == 0;
  errno = failed;
  return failed == 0;
}

void finish_relay(TerminalRelay* relay) {
  if (relay->running) ::pthread_join(relay->thread, nullptr);
  relay->running = false;
  for (int i = 0; i < relay->count; ++i) ::close(relay->from[i]);
  relay->count = 0;
}

void relay_escaped(const int* from, const int* to, int count) {
  static char block[RELAY_BLOCK];
  static char shown[escaped_capacity(RELAY_BLOCK)];
  const bool utf8 = locale_is_utf8();
  EscapeState states[2];
  pollfd waiting[2];
  for (int i = 0; i < count; ++i) waiting[i] = {from[i], POLLIN, 0};
  for (int open = count; open > 0;) {
    if (::poll(waiting, static_cast<nfds_t>(count), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < count; ++i) {
      if (waiting[i].fd < 0 || waiting[i].revents == 0) continue;
      ssize_t got = arcwares::read_retrying(waiting[i].fd, block, sizeof block);
      std::size_t size =
          got > 0 ? escape_for_display(block, static_cast<std::size_t>(got), utf8, states[i], shown)
                  : finish_escape(utf8, states[i], shown);
      if (size > 0) arcwares::write_all(to[i], shown, size);
      if (got <= 0) {
        waiting[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace peelarc

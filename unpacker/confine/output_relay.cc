// Copying a confined shell's output from its pipes to the places they
// stand for: spliced, read and written, or escaped, and waiting out a
// place that is full.
#include "unpacker/confine/output_relay.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "unpacker/display_text.h"

namespace peelarc {
namespace {

// What one read or splice takes: a pipe's default capacity.
constexpr std::size_t RELAY_BLOCK = 64 * 1024;

// One side's blocks: what was read, and what escaping made of it.
struct SideBlocks {
  char read[RELAY_BLOCK];
  char shown[escaped_capacity(RELAY_BLOCK)];
};

// Where one side stands.
struct SideState {
  RelaySide side;
  SideBlocks* blocks = nullptr;
  bool open = true;       // its pipe has not ended
  bool lost = false;      // its place failed: what still comes is drained and dropped
  bool splicing = true;   // as it is, and its place has not refused splice
  bool full = false;      // its place took no more: wait for room, then splice again
  const char* pending = nullptr;  // read, not yet written
  std::size_t pending_size = 0;
  EscapeState escape;
};

// What poll waits for on this side: room at its place while it holds
// bytes for it, else input. Gives false for a side that is done.
bool watch(const SideState& s, pollfd* entry) {
  if (s.pending_size > 0 || s.full) {
    *entry = {s.side.to, POLLOUT, 0};
    return true;
  }
  if (s.open) {
    *entry = {s.side.from, POLLIN, 0};
    return true;
  }
  return false;
}

// A place whose reader has gone stops its writer, as a pipe into it would:
// the side's pipe loses its one reader (its descriptor now reads
// /dev/null), so that the shell's next write into it fails, or kills it,
// rather than run on into nothing. Where /dev/null cannot be had, the pipe
// is drained as for any other failure.
void lose_reader(SideState& s) {
  s.lost = true;
  s.pending_size = 0;
  const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) return;
  if (::dup3(null, s.side.from, O_CLOEXEC) == s.side.from) s.open = false;
  ::close(null);
}

// A place that failed: with EPIPE it stops the shell's side, else what
// still comes is drained and dropped.
void lose_place(SideState& s, int errnum) {
  if (errnum == EPIPE) {
    lose_reader(s);
    return;
  }
  s.lost = true;
  s.pending_size = 0;
}

// Writes as much of what the side holds as its place takes now; the rest
// waits for room. A place that fails loses it.
void write_pending(SideState& s) {
  const ssize_t put = ::write(s.side.to, s.pending, s.pending_size);
  if (put >= 0) {
    s.pending += put;
    s.pending_size -= static_cast<std::size_t>(put);
    return;
  }
  if (errno == EINTR || errno == EAGAIN) return;
  lose_place(s, errno);
}

// Whether the pipe at fd is empty with no writer left.
bool ended(int fd) {
  pollfd entry = {fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN) == 0 && (entry.revents & POLLHUP) != 0;
}

// Moves up to a block from the pipe straight to the place. Gives false
// where the pipe must be read instead: the place refuses splice (for good)
// or has failed (and what comes is drained).
bool splice_block(SideState& s) {
  const ssize_t moved = ::splice(s.side.from, nullptr, s.side.to, nullptr, RELAY_BLOCK, SPLICE_F_NONBLOCK);
  if (moved > 0) return true;
  if (moved == 0) {
    s.open = false;
    return true;
  }
  if (errno == EINTR) return true;
  // The place is full; or the pipe has ended, for splice asks for room
  // before it looks for bytes.
  if (errno == EAGAIN) {
    int queued = 0;
    if (::ioctl(s.side.from, FIONREAD, &queued) == 0 && queued > 0)
      s.full = true;
    else if (ended(s.side.from))
      s.open = false;
    return true;
  }
  if (errno == EINVAL) {
    s.splicing = false;
    return false;
  }
  lose_place(s, errno);
  return true;
}

// Reads a block from the pipe and writes it on as it is or escaped.
void read_block(SideState& s, bool utf8) {
  const ssize_t got = arcwares::read_retrying(s.side.from, s.blocks->read, RELAY_BLOCK);
  if (got < 0 && errno == EAGAIN) return;
  if (got <= 0) {
    s.open = false;
    if (s.side.escaped && !s.lost) {
      s.pending = s.blocks->shown;
      s.pending_size = finish_escape(utf8, s.escape, s.blocks->shown);
    }
  } else if (s.lost) {
    return;
  } else if (s.side.escaped) {
    s.pending = s.blocks->shown;
    s.pending_size = escape_for_display(s.blocks->read, static_cast<std::size_t>(got), utf8, s.escape, s.blocks->shown);
  } else {
    s.pending = s.blocks->read;
    s.pending_size = static_cast<std::size_t>(got);
  }
  if (s.pending_size > 0) write_pending(s);
}

// What a side does once poll says its pipe or its place is ready.
void step(SideState& s, bool utf8) {
  if (s.pending_size > 0) {
    write_pending(s);
    return;
  }
  s.full = false;
  if (!s.side.escaped && s.splicing && !s.lost && splice_block(s)) return;
  read_block(s, utf8);
}

}  // namespace

void relay_sides(const RelaySide* sides, int count) {
  static SideBlocks blocks[MOST_RELAY_SIDES];
  if (count > MOST_RELAY_SIDES) count = MOST_RELAY_SIDES;
  SideState states[MOST_RELAY_SIDES];
  bool any_escaped = false;
  for (int i = 0; i < count; ++i) {
    states[i].side = sides[i];
    states[i].blocks = &blocks[i];
    any_escaped = any_escaped || sides[i].escaped;
  }
  const bool utf8 = any_escaped && locale_is_utf8();
  for (;;) {
    pollfd waiting[MOST_RELAY_SIDES];
    SideState* watched[MOST_RELAY_SIDES];
    nfds_t watching = 0;
    for (int i = 0; i < count; ++i)
      if (watch(states[i], &waiting[watching])) watched[watching++] = &states[i];
    if (watching == 0) return;
    // Interrupted, or short of memory for a moment: giving up would leave
    // the shell blocked on a pipe nobody reads.
    if (::poll(waiting, watching, -1) < 0) continue;
    for (nfds_t i = 0; i < watching; ++i)
      if (waiting[i].revents != 0) step(*watched[i], utf8);
  }
}

}  // namespace peelarc

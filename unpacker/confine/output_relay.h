#pragma once

// Copying what a confined shell writes into pipes of its own on to the
// places they stand for, peelarc's standard output and error: as it is to
// a file, a pipe or a socket, by splice(2) where the kernel takes it (read
// and write through a fixed block where it refuses, as for a file opened
// with O_APPEND), or escaped for a terminal (display_text.h). A place is
// written as its owner left it: one that someone made non-blocking is
// waited for (poll) and loses no byte, while the other side is still
// copied. One whose reader has gone (EPIPE) takes the side's pipe down
// with it, so that the shell's writes fail as they would into the place
// itself (the pipe's descriptor then reads /dev/null); one that fails
// otherwise (ENOSPC) loses that side's bytes from then on, and its pipe is
// still drained, so that the shell is never left blocked on it.

namespace peelarc {

// One stream to copy: the read end of a pipe, and where its bytes go.
struct RelaySide {
  int from = -1;
  int to = -1;
  bool escaped = false;  // to is a terminal
};

// The most sides one relay copies: a shell's standard output and error.
inline constexpr int MOST_RELAY_SIDES = 2;

// Copies each of count sides (at most MOST_RELAY_SIDES) until every pipe
// has ended and all that came through it is written or lost to a place
// that failed. One relay runs at a time: the blocks are the process's own.
void relay_sides(const RelaySide* sides, int count);

}  // namespace peelarc

#pragma once

// A confined shell holds none of the caller's descriptors: its standard
// output and error are pipes of its own, and a thread of peelarc copies
// what arrives to peelarc's standard output and error (output_relay.h).
// Whatever the shell does to its descriptors (their flags, an offset, a
// size, O_NONBLOCK) stays with its pipes. Where the place is a terminal
// the copy escapes control bytes, so that the archive can neither type
// into the user's shell nor drive the terminal; a file, pipe or socket
// gets the bytes as they are.

#include <pthread.h>

#include "unpacker/confine/output_relay.h"

namespace peelarc {

// Where peelarc's standard output and error lead, found once.
struct TerminalSides {
  bool output = false;  // descriptor 1 is a terminal
  bool error = false;   // descriptor 2 is a terminal
  // Both reach the same place (one open file description, as after 2>&1,
  // or the same terminal, pipe or socket): one pipe keeps their order.
  bool same = false;
};

TerminalSides find_terminal_sides();

// One shell's relay: a side for each of its pipes, and the thread that copies them.
struct ShellRelay {
  RelaySide sides[MOST_RELAY_SIDES];
  int count = 0;
  bool running = false;
  pthread_t thread{};
};

// Makes the pipes the shell gets as its standard output and error, one for
// both where they reach the same place, and gives their write ends
// (closed on exec; the caller closes them once the shell holds them).
// Gives false with errno, and nothing open, when no pipe can be made.
bool open_relay(const TerminalSides& sides, ShellRelay* relay, int* shell_output, int* shell_error);

// Starts copying. Gives false with errno, and the pipes still open.
bool start_relay(ShellRelay* relay);

// Waits until every writer of the pipes has gone and all they carried is
// at its place (or lost to a place that failed), and closes the pipes.
void finish_relay(ShellRelay* relay);

// Copies from each descriptor of from to the descriptor of to at the same
// place until all of them (at most MOST_RELAY_SIDES) end, escaping as for
// a terminal. Writes that fail are dropped, and reading goes on, so that
// the shell is never left blocked on a full pipe.
void relay_escaped(const int* from, const int* to, int count);

}  // namespace peelarc

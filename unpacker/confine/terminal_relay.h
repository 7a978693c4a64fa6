#pragma once

// A confined shell never holds a terminal: where peelarc's standard output
// or error is one, the shell writes into a pipe instead, and peelarc copies
// what arrives to the terminal with its control bytes escaped, so that the
// archive can neither type into the user's shell nor drive the terminal.
// Output to a file or a pipe is handed to the shell as it is.

#include <pthread.h>

namespace peelarc {

// Which of peelarc's standard output and error are terminals, found once.
struct TerminalSides {
  bool output = false;  // descriptor 1 is a terminal
  bool error = false;   // descriptor 2 is a terminal
  bool same = false;    // both are the same terminal: one pipe keeps their order
};

TerminalSides find_terminal_sides();

// One shell's relay: the read ends peelarc copies from and where each goes.
struct TerminalRelay {
  int from[2] = {-1, -1};
  int to[2] = {-1, -1};
  int count = 0;
  bool running = false;
  pthread_t thread{};
};

// Gives the descriptors the shell gets as its standard output and error:
// peelarc's own where they are no terminal, else the write end of a new
// pipe (closed on exec; the caller closes it once the shell holds it).
// Gives false with errno when no pipe can be made.
bool open_relay(const TerminalSides& sides, TerminalRelay* relay, int* shell_output, int* shell_error);

// Starts copying, once the shell holds the write ends and peelarc has
// closed its own. Gives false with errno.
bool start_relay(TerminalRelay* relay);

// Waits until every writer of the pipes has gone and everything is on the
// terminal, and closes the pipes.
void finish_relay(TerminalRelay* relay);

// Copies from each descriptor of from to the descriptor of to at the same
// place until all of them end, escaping as for a terminal. Writes that
// fail are dropped, and reading goes on, so that the shell is never left
// blocked on a full pipe.
void relay_escaped(const int* from, const int* to, int count);

}  // namespace peelarc

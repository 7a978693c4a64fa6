#pragma once

// Why an archive is not carried out without a shell: the one record every
// stage of --no-shell gives back when it stops, naming the script's line
// and what stands there, and the words the user sees for it.

#include <cstddef>

namespace peelarc::noshell {

enum class RefusalKind {
  NONE,
  NEEDS_SHELL,     // a command or construct outside the dialect
  SYNTAX,          // sh could not read it either
  UNFINISHED,      // the script ends inside a compound command
  LEAVES_TREE,     // an absolute path, or one that climbs out of the unpack directory
  SYMBOLIC_LINK,   // a symbolic link on the way to a path
  HARD_LINK,       // a file with other names would be changed
  SPECIAL_FILE,    // a device, FIFO or socket
  SET_ID_MODE,     // a set-user-ID or set-group-ID mode
  TERMINAL_READ,   // a read from the terminal (or from the script itself)
  OUTPUT_LOOP,     // a loop over a command's output
  LONG_LINE,       // limits, one each (dialect.h)
  LONG_WORD,
  DEEP_NESTING,
  BIG_TREE,
  BIG_VALUE,
  MANY_VARIABLES,
  MANY_FIELDS,
  MUCH_OUTPUT,
  MANY_COMMANDS,
  MANY_STEPS,
  LONG_PATH,
  DEEP_PATH,
  UNREADABLE,      // the script could not be read back; errnum tells why
};

// The most bytes of a construct a message quotes.
inline constexpr std::size_t CONSTRUCT_SHOWN = 72;

struct Refusal {
  RefusalKind kind = RefusalKind::NONE;
  long line = 0;   // 1 for the script's first line
  int errnum = 0;  // UNREADABLE
  char construct[CONSTRUCT_SHOWN + 4] = {};  // what stands there, cut at CONSTRUCT_SHOWN with "..."
};

// Fills refusal with kind, line and the construct: size bytes of text up to
// its first line feed, blanks before it dropped. Gives false, so that a
// caller can stop with "return refuse(...)".
bool refuse(Refusal& refusal, RefusalKind kind, long line, const char* text, std::size_t size);

// The translated sentence for refusal, its line counted from first_line
// for the script's first, e.g. "needs a shell at line 212: `make all'".
void describe_refusal(const Refusal& refusal, long first_line, char* out, std::size_t size);

}  // namespace peelarc::noshell

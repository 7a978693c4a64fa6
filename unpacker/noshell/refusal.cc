// The words for each refusal, one sentence for each kind and each limit.
#include "unpacker/noshell/refusal.h"

#include <cstdio>
#include <cstring>

#include "unpacker/noshell/dialect.h"
#include "unpacker/program.h"

namespace peelarc::noshell {

// errnum keeps whatever it held, so a caller that refuses with UNREADABLE has to set it itself.
// The text needs no terminator, as each scan is bounded by size.
bool refuse(Refusal& refusal, RefusalKind kind, long line, const char* text, std::size_t size) {
  refusal.kind = kind;
  refusal.line = line;
  std::size_t from = 0;
  while (from < size && (text[from] == ' ' || text[from] == '\t')) ++from;
  // Measures to the line feed or the end of the text, after which the next loop takes off trailing
  // blanks. For "  make all  " from is 2, length reaches 10 and drops to 8, leaving "make all".
  std::size_t length = 0;
  while (from + length < size && text[from + length] != '\n') ++length;
  while (length > 0 && (text[from + length - 1] == ' ' || text[from + length - 1] == '\t')) --length;
  // Decided after the blanks are gone, so a construct of exactly CONSTRUCT_SHOWN bytes with blanks
  // behind it is shown whole, without dots.
  const bool cut = length > CONSTRUCT_SHOWN;
  if (cut) length = CONSTRUCT_SHOWN;
  // An empty construct may come with a null text, and memcpy must not be given a null pointer even
  // for no bytes.
  if (length != 0) std::memcpy(refusal.construct, text + from, length);
  // The count includes the terminator: three dots and a NUL fill the four bytes that construct has
  // beyond CONSTRUCT_SHOWN, and otherwise the NUL alone ends the string.
  std::memcpy(refusal.construct + length, cut ? "..." : "", cut ? 4 : 1);
  return false;
}

void describe_refusal(const Refusal& refusal, long first_line, char* out, std::size_t size) {
  const long line = first_line + refusal.line - 1;
  const char* construct = refusal.construct;
  // There is no default, so a compiler that warns of unhandled enumerators will point out a new
  // kind that has no sentence yet.
  switch (refusal.kind) {
    case RefusalKind::NONE:
      std::snprintf(out, size, "%s", "");
      return;
    case RefusalKind::NEEDS_SHELL:
      // The format itself is translated, so a translation must keep these conversions and their
      // types. Text too long for out is cut by snprintf.
      std::snprintf(out, size, _("needs a shell at line %ld: `%s'"), line, construct);
      return;
    case RefusalKind::SYNTAX:
      std::snprintf(out, size, _("has a syntax error at line %ld: `%s'"), line, construct);
      return;
    case RefusalKind::UNFINISHED:
      std::snprintf(out, size, _("ends inside the command that begins at line %ld: `%s'"), line, construct);
      return;
    case RefusalKind::LEAVES_TREE:
      std::snprintf(out, size, _("names a path outside the unpack directory at line %ld: `%s'"), line, construct);
      return;
    case RefusalKind::SYMBOLIC_LINK:
      std::snprintf(out, size, _("goes through a symbolic link at line %ld: `%s'"), line, construct);
      return;
    case RefusalKind::HARD_LINK:
      std::snprintf(out, size, _("would change a file with other hard links at line %ld: `%s'"), line, construct);
      return;
    case RefusalKind::SPECIAL_FILE:
      std::snprintf(out, size, _("opens a device, FIFO or socket at line %ld: `%s'"), line, construct);
      return;
    case RefusalKind::SET_ID_MODE:
      std::snprintf(out, size, _("asks for a set-user-ID or set-group-ID mode at line %ld: `%s'"), line, construct);
      return;
    case RefusalKind::TERMINAL_READ:
      std::snprintf(out, size, _("reads from the terminal at line %ld: `%s'"), line, construct);
      return;
    case RefusalKind::OUTPUT_LOOP:
      std::snprintf(out, size, _("loops over a command's output at line %ld: `%s'"), line, construct);
      return;
    case RefusalKind::LONG_LINE:
      // Limits are printed from their constants, and the conversion must follow the constant's
      // type: %zu here, %d or %ld in others below.
      std::snprintf(out, size, _("has a line longer than %zu bytes at line %ld"), MOST_LINE_BYTES, line);
      return;
    case RefusalKind::LONG_WORD:
      std::snprintf(out, size, _("has a word longer than %zu bytes at line %ld"), MOST_WORD_BYTES, line);
      return;
    case RefusalKind::DEEP_NESTING:
      std::snprintf(out, size, _("nests commands deeper than %d at line %ld"), MOST_NESTING, line);
      return;
    case RefusalKind::BIG_TREE:
      std::snprintf(out, size, _("has a command of more than %d parts at line %ld"), MOST_TREE_PARTS, line);
      return;
    case RefusalKind::BIG_VALUE:
      std::snprintf(out, size, _("makes a value longer than %zu bytes at line %ld: `%s'"), MOST_VALUE_BYTES, line,
                    construct);
      return;
    case RefusalKind::MANY_VARIABLES:
      std::snprintf(out, size, _("sets more than %d variables at line %ld"), MOST_VARIABLES, line);
      return;
    case RefusalKind::MANY_FIELDS:
      std::snprintf(out, size, _("gives a command more than %d words at line %ld"), MOST_FIELDS, line);
      return;
    case RefusalKind::MUCH_OUTPUT:
      // Here construct holds the limit itself, written out as text, so whoever refuses with this
      // kind must pass the number and not the script's words.
      std::snprintf(out, size, _("would write more than %s bytes at line %ld"), construct, line);
      return;
    case RefusalKind::MANY_COMMANDS:
      std::snprintf(out, size, _("runs more than %ld commands at line %ld"), MOST_COMMANDS_RUN, line);
      return;
    case RefusalKind::MANY_STEPS:
      std::snprintf(out, size, _("plans more than %d steps at line %ld"), MOST_PLAN_STEPS, line);
      return;
    case RefusalKind::LONG_PATH:
      std::snprintf(out, size, _("names a path longer than %zu bytes at line %ld"), MOST_PATH_BYTES, line);
      return;
    case RefusalKind::DEEP_PATH:
      std::snprintf(out, size, _("names a path more than %d directories deep at line %ld"), MOST_PATH_DEPTH, line);
      return;
    case RefusalKind::UNREADABLE:
      // The reason comes from the stored errnum and not from errno, which may have changed since
      // the read failed.
      std::snprintf(out, size, _("cannot be read back at line %ld: %s"), line, std::strerror(refusal.errnum));
      return;
  }
}

}  // namespace peelarc::noshell

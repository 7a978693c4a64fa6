#pragma once

// The dialect that peelarc --no-shell carries out itself: the grammar, the
// commands and what each may do, and the limits, written down in this one
// place. The reader (reader.h) follows the grammar, the planner
// (planner.h) gives the commands their meaning against a view of the
// unpack directory, the check (plan.h) holds the plan to the rules below,
// and only then does the applier (applier.h) touch the directory.
//
// Grammar, in the terms of POSIX sh, of which it is a part:
//
//   script       = { linebreak complete } linebreak END
//   complete     = and_or { ";" and_or } [ ";" ] ( NEWLINE | END )
//   list         = linebreak and_or { ( ";" | NEWLINE ) linebreak and_or } [ ";" ] linebreak
//   and_or       = pipeline { ( "&&" | "||" ) linebreak pipeline }
//   pipeline     = [ "!" ] command { "|" linebreak command }
//   command      = simple | compound { redirect }
//   compound     = "if" list "then" list { "elif" list "then" list } [ "else" list ] "fi"
//                | "for" NAME [ linebreak "in" { word } ] ( ";" | NEWLINE ) linebreak "do" list "done"
//                | "case" word linebreak "in" linebreak { item } "esac"
//                | "(" list ")" | "{" list "}"
//   item         = [ "(" ] word { "|" word } ")" ( list ";;" | ";;" | list ) linebreak
//   simple       = { NAME=word | redirect } [ word { word | redirect } ]
//   redirect     = [ DIGIT ] ( "<" | ">" | ">|" | ">>" | "<&" | ">&" ) word
//                | [ DIGIT ] ( "<<" | "<<-" ) delimiter
//   word         = { text | 'text' | "{ text | \c | expansion }" | \c | expansion }
//   expansion    = $NAME | ${NAME} | ${NAME[:](-|=|+)word} | $DIGIT | $? | $# | $@ | $* | $0
//                | `list` | $(list)
//   linebreak    = { NEWLINE }
//
// A complete command is read whole and then planned before the next is
// read, as sh reads and runs, so nothing after an "exit" that runs is
// read at all. Comments (# at a word's start) and "\" at a line's end
// are taken as sh takes them. A here-document's body follows the line
// its redirection is on; a delimiter with any quoting in it keeps the body
// as it stands, else the body is expanded: $NAME, ${...}, `...`, $(...)
// and the backslash before $, `, \ and a line feed. A body that does not
// end before the script does ends with the script, as sh has it.
//
// Outside the dialect, and so refused, or handed to the confined shell
// under --confine: while and until loops, functions, "&", pipes into
// anything but uudecode, $((...)), $$ and $!, ${#NAME} and the other
// ${...} forms, "<>", descriptors other than 0, 1 and 2, "2>" into
// anything but /dev/null, and every command not listed below.
//
// Commands (the same names sh would find; a PATH with an empty or relative
// entry that holds an executable of that name in the tree is refused,
// since sh would run the archive's own program):
//
//   : true false      status 0, 0, 1
//   exit [N]          ends the script (or the subshell) with N, or the last status
//   echo [-n] ARG...  as dash prints it: \a \b \c \e \f \n \r \t \v \\ and \0NNN,
//                     \NNN (up to three octal digits) are escapes, \c ends all output
//   printf FORMAT ARG...
//                     %d %i %o %u %x %X %c %s %b %% with flags -+ #0, a width and a
//                     precision; the format is used again while arguments are left
//   test EXPR, [ EXPR ]
//                     -f -d -s -e -r -w -x -n -z FILE|STRING, ! ( ) -a -o,
//                     = != and -eq -ne -lt -le -gt -ge
//   cd DIR            within the tree
//   NAME=VALUE export unset set [--] WORD... shift [N] umask [OCTAL]
//   read [-r] NAME... from a redirection or here-document, never the terminal
//   cat [-] [FILE...] mkdir [-p] [-m MODE] DIR... rm [-f] FILE...
//   cp FILE TARGET    mv FILE TARGET (regular files; TARGET may be a directory)
//   chmod MODE FILE...
//                     octal or symbolic (ugoa, +-=, rwxXst and ugo); no set-ID bit
//   touch [-a] [-m] [-c] [-t STAMP] [MMDDhhmm[YY]] FILE...
//                     the old form's first operand is a time, as POSIX.2-1992 has it
//   sed [-e] 's/^PREFIX//[g]' [FILE]
//                     any delimiter; PREFIX literal (escaped special bytes allowed)
//   uudecode [-o FILE] [FILE]
//                     "begin MODE NAME" and "begin-base64 MODE NAME"; NAME obeys
//                     the path rules, MODE may not hold a set-ID bit
//   wc -c|-l|-w [FILE]
//   md5sum [-c [--status|--quiet]] [FILE...]   sum [-r|-s] [FILE...]
//
// Paths: every path is relative to the current directory of the script,
// which starts at the unpack directory and never leaves it; "." and
// ".." are resolved within it. An absolute path, one that climbs out, a
// symbolic link anywhere on the way, a file with more than one hard link
// that would be changed, a device, FIFO or socket, and a read from the
// terminal are refused. /dev/null reads as empty and takes what is written.
//
// What sh would report and go on from (a file that is missing, a
// directory that exists, a number that is not one) is reported in
// peelarc's words with the line, and the command fails as it would.

#include <cstddef>

namespace peelarc::noshell {

// The longest line of commands the reader takes; here-document bodies
// that need no expansion are copied as they stand, whatever their lines.
inline constexpr std::size_t MOST_LINE_BYTES = 32 * 1024;

// The longest word, which quotes may carry over several lines.
inline constexpr std::size_t MOST_WORD_BYTES = 32 * 1024;

// How deep commands may nest: if, for, case, ( ), { } and substitutions.
inline constexpr int MOST_NESTING = 32;

// Parts of the tree of one complete command: words, redirections, commands.
inline constexpr int MOST_TREE_PARTS = 50 * 1000;

// The longest value a variable, a positional parameter or a command's
// output may take.
inline constexpr std::size_t MOST_VALUE_BYTES = 64 * 1024;

// Variables one script may set, beyond those it finds in the environment.
inline constexpr int MOST_VARIABLES = 256;

// Words one command may be given once its words are expanded.
inline constexpr int MOST_FIELDS = 4096;

// Commands one script may run: loops are over literal words, but nested
// ones multiply.
inline constexpr long MOST_COMMANDS_RUN = 100 * 1000;

// Steps of one archive's plan: directories, files, modes, times, names, messages.
inline constexpr int MOST_PLAN_STEPS = 64 * 1024;

// Bytes one archive may write, into files and to the output together: a
// small multiple of its own size, and a little more for the smallest.
inline constexpr long long WRITTEN_PER_ARCHIVE_BYTE = 8;
inline constexpr long long WRITTEN_ALLOWANCE = 1024 * 1024;

// The longest path the planner takes, and how many directories deep it
// may reach: archives name short paths, and a path's cost grows with both.
inline constexpr std::size_t MOST_PATH_BYTES = 1024;
inline constexpr int MOST_PATH_DEPTH = 32;

}  // namespace peelarc::noshell

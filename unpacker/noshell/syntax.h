#pragma once

// The tree the reader builds of one complete command of the dialect
// (dialect.h): words as written, with their quoting, and commands made of
// them. A here-document is held as the place of its body in the script,
// never as its bytes. Every record lives in the reader's arena.

#include <cstddef>
#include <sys/types.h>

#include "unpacker/noshell/script_text.h"

namespace peelarc::noshell {

struct Node;
struct Word;

enum class PartKind {
  TEXT,          // bytes as they stand
  PARAMETER,     // $NAME, ${NAME}, ${NAME-word} and the like, $1, $?
  SUBSTITUTION,  // $(list), read with the script
  BACKQUOTE,     // `list`, held as text and read when it runs, as sh does
};

// What ${NAME op word} gives when NAME is unset (or, with a colon, empty).
enum class ParameterOp {
  PLAIN,        // ${NAME}
  DEFAULT,      // ${NAME-word}: word
  ASSIGN,       // ${NAME=word}: word, which NAME takes
  ALTERNATIVE,  // ${NAME+word}: word when NAME is set, else nothing
};

struct WordPart {
  WordPart* next = nullptr;
  PartKind kind = PartKind::TEXT;
  bool quoted = false;  // inside quotes or escaped: never split, never a pattern
  // TEXT: the bytes. PARAMETER: the name. BACKQUOTE: the command, its
  // backslashes undone.
  const char* text = nullptr;
  std::size_t size = 0;
  ParameterOp op = ParameterOp::PLAIN;
  bool colon = false;       // ${NAME:-word}: empty counts as unset
  Word* operand = nullptr;  // the word of DEFAULT, ASSIGN and ALTERNATIVE
  Node* command = nullptr;  // SUBSTITUTION; BACKQUOTE once read
  bool read = false;        // BACKQUOTE: command holds its tree
  long line = 0;            // where the part begins
};

struct Word {
  Word* next = nullptr;  // the next word of a list
  WordPart* parts = nullptr;
  long line = 0;
  off_t offset = 0;  // where it begins in the script
};

struct Assignment {
  Assignment* next = nullptr;
  const char* name = nullptr;
  Word* value = nullptr;  // an empty word for "NAME="
};

enum class RedirectKind {
  INPUT,             // < word
  OUTPUT,            // > word, >| word
  APPEND,            // >> word
  DUPLICATE_OUTPUT,  // >& word
  DUPLICATE_INPUT,   // <& word
  HERE_DOCUMENT,     // << word, <<- word
};

struct Redirect {
  Redirect* next = nullptr;
  int fd = 1;  // the descriptor it changes: 0 for input kinds unless a number was given
  RedirectKind kind = RedirectKind::OUTPUT;
  Word* target = nullptr;  // the file, the descriptor, or (here-documents) the delimiter
  bool strip_tabs = false;        // <<-
  bool quoted_delimiter = false;  // the body is taken as it stands, not expanded
  BodyExtent body;
  long line = 0;
  off_t offset = 0;
};

enum class NodeKind {
  SIMPLE,    // assignments, words, redirections
  PIPELINE,  // commands joined by |, first in body
  AND,       // left && right
  OR,        // left || right
  NOT,       // ! body
  IF,        // if condition; then body; else otherwise (an elif is an IF there)
  FOR,       // for name in words; do body; done
  CASE,      // case subject in items esac
  SUBSHELL,  // ( body )
  GROUP,     // { body; }
};

struct CaseItem {
  CaseItem* next = nullptr;
  Word* patterns = nullptr;
  Node* body = nullptr;  // may be empty
};

struct Node {
  NodeKind kind = NodeKind::SIMPLE;
  Node* next = nullptr;  // the next command of a list
  long line = 0;
  off_t offset = 0;  // where the command begins in the script
  Assignment* assignments = nullptr;
  Word* words = nullptr;          // SIMPLE: the command and its arguments; FOR: the words looped over
  Redirect* redirects = nullptr;  // of a simple command, or after a compound one
  Node* body = nullptr;           // PIPELINE, NOT, IF (then), FOR, SUBSHELL, GROUP
  Node* left = nullptr;           // AND, OR; IF: the condition
  Node* right = nullptr;          // AND, OR; IF: the else part
  const char* name = nullptr;     // FOR: the variable
  bool has_in = false;            // FOR: "in" was written (else the positional parameters)
  Word* subject = nullptr;        // CASE
  CaseItem* items = nullptr;      // CASE
};

}  // namespace peelarc::noshell

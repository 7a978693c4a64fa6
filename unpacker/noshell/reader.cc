// Reading the dialect: bytes to tokens to trees, in the order sh reads
// them, with every refusal naming the line it stops at.
#include "unpacker/noshell/reader.h"

#include <cerrno>
#include <cstring>

namespace peelarc::noshell {
namespace {

// Takes an int because peek gives a negative value at the end of the text, which fails these
// comparisons. The ranges are spelled out, so the answer does not depend on the locale.
bool is_name_start(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_name_byte(int c) { return is_name_start(c) || (c >= '0' && c <= '9'); }

// The bytes that end an unquoted word.
bool ends_word(int c) {
  // A negative c is the end of the text. The byte # is absent on purpose of meaning: inside a
  // word, as in a#b, it is an ordinary byte, and lex looks for comments where a token begins.
  return c < 0 || c == ' ' || c == '\t' || c == '\n' || c == ';' || c == '&' || c == '|' || c == '(' || c == ')' ||
         c == '<' || c == '>';
}

// The words that end a list where a command could begin.
constexpr const char* LIST_ENDS[] = {"then", "elif", "else", "fi", "do", "done", "esac", "}"};

// A word counts as reserved when it is one unquoted piece of text. 'if' in quotes fails the quoted
// test, and \if fails because the escaped i makes a quoted part of its own before the f.
bool word_is(const Word* word, const char* text) {
  if (word == nullptr || word->parts == nullptr || word->parts->next != nullptr) return false;
  const WordPart* part = word->parts;
  // The sizes are compared first, which keeps memcmp inside both texts.
  return part->kind == PartKind::TEXT && !part->quoted && part->size == std::strlen(text) &&
         std::memcmp(part->text, text, part->size) == 0;
}

}  // namespace

// Accepts a letter or underscore followed by letters, digits or underscores. An empty text is no
// name, so a word such as =x is not taken for an assignment.
bool Reader::is_name(const char* text, std::size_t size) {
  if (size == 0 || !is_name_start(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 1; i < size; ++i)
    if (!is_name_byte(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Prepares the reader for a new script. The old peeked token needs no clearing, since has_peeked_
// tells that it is out of date. The arena is not touched here.
void Reader::start(ScriptText& text) {
  text_ = &text;
  has_peeked_ = false;
  refusal_ = Refusal();
  depth_ = 0;
  parts_ = 0;
  pending_count_ = 0;
  buffer_size_ = 0;
  quoted_empty_ = false;
}

bool Reader::fail(RefusalKind kind, long line, off_t offset) {
  // The first refusal is kept. Callers up the stack may fail again while they unwind, and the line
  // shown has to be that of the cause.
  if (refusal_.kind != RefusalKind::NONE) return false;
  // A byte more than is shown, so that refuse can tell a construct it cuts.
  char shown[CONSTRUCT_SHOWN + 1];
  ssize_t got = text_->read_at(offset, shown, sizeof shown);
  // If the text can't be read back, the refusal is still recorded, with nothing to show for the
  // construct.
  if (got < 0) got = 0;
  return refuse(refusal_, kind, line, shown, static_cast<std::size_t>(got));
}

// Turns an unexpected token into a refusal. At the end of the text with a compound still open, the
// cause lies at the innermost opening, so that place is named. The upper bound on depth_ guards
// openings_, because open_compound raises depth_ before it refuses.
bool Reader::syntax_error(const Lexeme& at) {
  if (at.token == Token::END && depth_ > 0 && depth_ <= MOST_NESTING)
    return fail(RefusalKind::UNFINISHED, openings_[depth_].line, openings_[depth_].offset);
  // The whole line the error stands on is shown, from its start.
  char before[256];
  // Looks back at most 256 bytes. For an error at offset 1000 the window is 744 to 999; on a
  // longer line the text shown begins at the window's edge.
  const off_t from = at.offset > static_cast<off_t>(sizeof before) ? at.offset - static_cast<off_t>(sizeof before) : 0;
  const ssize_t got = text_->read_at(from, before, static_cast<std::size_t>(at.offset - from));
  off_t start = at.offset;
  // Walks back to the byte after the last line feed. In "a\nbc )" the parenthesis is at 5, and
  // start moves over the blank, c and b to 2.
  for (ssize_t i = got; i > 0 && before[i - 1] != '\n'; --i) --start;
  return fail(RefusalKind::SYNTAX, at.line, start);
}

bool Reader::open_compound(long line, off_t offset) {
  // Counts before it stores, so the outermost compound is entry 1 and entry 0 stays unused.
  // Callers lower depth_ when the construct has been closed.
  if (++depth_ > MOST_NESTING) return fail(RefusalKind::DEEP_NESTING, line, offset);
  openings_[depth_] = {line, offset};
  return true;
}

// Bounds the memory one command can take. Words, parts, nodes, assignments, redirections and case
// items share the count, which read_complete sets back to zero for each command.
bool Reader::count_part() {
  if (++parts_ <= MOST_TREE_PARTS) return true;
  return fail(RefusalKind::BIG_TREE, text_->line(), text_->offset());
}

// Gives -1 at the end of the text and also when a line grows too long. A caller that gets a
// negative value must look at refusal_ to tell the two apart.
int Reader::take_byte() {
  const int byte = text_->next();
  if (byte >= 0 && text_->column() > MOST_LINE_BYTES) {
    fail(RefusalKind::LONG_LINE, text_->line(), text_->offset());
    return -1;
  }
  return byte;
}

// ---- words

WordPart* Reader::new_part(WordPart*** tail, PartKind kind, bool quoted) {
  // The tail points at the link to fill next, so appending needs no walk along the list. The line
  // set here is the current one; substitutions overwrite it with the line they began on.
  if (!count_part()) return nullptr;
  WordPart* part = arena_->make<WordPart>();
  part->kind = kind;
  part->quoted = quoted;
  part->line = text_->line();
  **tail = part;
  *tail = &part->next;
  return part;
}

bool Reader::flush(WordPart*** tail) {
  // An empty buffer gives a part only after an empty pair of quotes. That part of size zero is
  // what keeps '' as a word with a quoted piece, for instance as the delimiter in << ''.
  if (buffer_size_ == 0 && !quoted_empty_) return true;
  WordPart* part = new_part(tail, PartKind::TEXT, buffer_quoted_ || (buffer_size_ == 0 && quoted_empty_));
  if (part == nullptr) return false;
  // The text is copied to the arena because buffer_ is used again for the next part.
  part->text = arena_->copy(buffer_, buffer_size_);
  part->size = buffer_size_;
  buffer_size_ = 0;
  quoted_empty_ = false;
  return true;
}

// Callers flush first where the quoting changes, so a part has one quoting.
bool Reader::add_byte(int byte, bool quoted) {
  // The limit holds for one run of bytes with the same quoting, as flush empties the buffer
  // between runs.
  if (buffer_size_ >= MOST_WORD_BYTES) return fail(RefusalKind::LONG_WORD, text_->line(), text_->offset());
  buffer_quoted_ = quoted;
  buffer_[buffer_size_++] = static_cast<char>(byte);
  return true;
}

// Reads one word from the current byte and leaves the byte that ends it untaken. A null result
// means a refusal; an empty word is a Word without parts.
Word* Reader::lex_word(WordEnd end, bool quoted_context) {
  if (!count_part()) return nullptr;
  Word* word = arena_->make<Word>();
  word->line = text_->line();
  word->offset = text_->offset();
  WordPart** tail = &word->parts;
  if (!lex_parts(word, &tail, end, quoted_context)) return nullptr;
  return word;
}

// Gathers parts into word until end; the quoting of each byte decides the
// part it goes into.
bool Reader::lex_parts(Word* word, WordPart*** tail, WordEnd end, bool quoted_context) {
  // Starts a new part when the quoting changes. So a\bc becomes three parts: a unquoted, b quoted
  // and c unquoted.
  const auto add = [&](int byte, bool quoted) {
    if (buffer_size_ != 0 && buffer_quoted_ != quoted && !flush(tail)) return false;
    return add_byte(byte, quoted);
  };
  for (;;) {
    const int c = text_->peek();
    if (c < 0) break;
    if (end == WordEnd::BLANK && ends_word(c)) break;
    // An unescaped brace ends the operand of a ${...}. It is left for lex_dollar, which takes it
    // and refuses if it is not there.
    if (end == WordEnd::BRACE && c == '}') break;
    // In a here-document body, and in an operand between double quotes, the single quote is an
    // ordinary byte and falls through to the end of the loop.
    if (c == '\'' && end != WordEnd::BODY && !quoted_context) {
      take_byte();
      if (!flush(tail)) return false;
      quoted_empty_ = true;
      for (;;) {
        const int q = take_byte();
        // The text ended inside the quotes. The refusal names the start of the word, unless
        // take_byte has already recorded a line that is too long.
        if (q < 0) return refusal_.kind != RefusalKind::NONE ? false : fail(RefusalKind::SYNTAX, word->line, word->offset);
        if (q == '\'') break;
        if (!add(q, true)) return false;
      }
      // Just an empty pair needs the mark. With bytes in the buffer flush makes the part anyway.
      quoted_empty_ = buffer_size_ == 0;
      if (!flush(tail)) return false;
      continue;
    }
    if (c == '"' && end != WordEnd::BODY && !quoted_context) {
      take_byte();
      if (!flush(tail) || !lex_double_quoted(word, tail)) return false;
      continue;
    }
    if (c == '\\') {
      take_byte();
      const int escaped = text_->peek();
      // A backslash before a line feed disappears together with it, so "ab\" followed by "cd" on
      // the next line reads as abcd.
      if (escaped == '\n') {
        take_byte();
        continue;
      }
      if (escaped < 0) {
        if (!add('\\', quoted_context)) return false;
        continue;
      }
      // Within quotes (a body, a ${...} between double quotes) only these
      // bytes lose their backslash.
      const bool special = escaped == '$' || escaped == '`' || escaped == '\\' ||
                           (end == WordEnd::BRACE && escaped == '}') || (quoted_context && end != WordEnd::BODY && escaped == '"');
      // Keeps the backslash and leaves the byte after it untaken, so the next round handles that
      // byte by its own rules. In a body \q stays \q.
      if ((quoted_context || end == WordEnd::BODY) && !special) {
        if (!add('\\', true)) return false;
        continue;
      }
      take_byte();
      // The byte is marked as quoted, which takes away any special meaning. In X\=1 the equals
      // sign lies outside the first unquoted part, so parse_simple sees no assignment.
      if (!add(escaped, true)) return false;
      continue;
    }
    if (c == '$' || c == '`') {
      // The buffer has to be empty before either call: lex_backquote gathers its command there,
      // and the words inside $( ) pass through it too. Flushing first also keeps the parts in the
      // order of the text.
      if (!flush(tail)) return false;
      take_byte();
      const bool quoted = quoted_context || end == WordEnd::BODY;
      if (!(c == '$' ? lex_dollar(tail, quoted) : lex_backquote(word, tail, quoted))) return false;
      continue;
    }
    take_byte();
    // The byte is known from peek, so the result of take_byte is not used. A line that is too long
    // shows up in refusal_ alone.
    if (refusal_.kind != RefusalKind::NONE) return false;
    if (!add(c, quoted_context || end == WordEnd::BODY)) return false;
  }
  return refusal_.kind == RefusalKind::NONE && flush(tail);
}

// Reads to the closing double quote, the opening one being taken already. The bytes collected are
// quoted, while $ and backquotes still start expansions, whose parts are marked quoted too.
bool Reader::lex_double_quoted(Word* word, WordPart*** tail) {
  const auto add = [&](int byte) {
    if (buffer_size_ != 0 && !buffer_quoted_ && !flush(tail)) return false;
    return add_byte(byte, true);
  };
  // Assumes "" until something turns up. An expansion clears the mark, and ordinary bytes make it
  // irrelevant at the end.
  quoted_empty_ = true;
  for (;;) {
    const int c = take_byte();
    if (c < 0) return refusal_.kind != RefusalKind::NONE ? false : fail(RefusalKind::SYNTAX, word->line, word->offset);
    if (c == '"') break;
    if (c == '\\') {
      const int escaped = text_->peek();
      if (escaped == '\n') {
        take_byte();
        continue;
      }
      // Before other bytes the backslash stays, and the byte after it is read in the next round:
      // "\q" gives both characters.
      if (escaped == '$' || escaped == '`' || escaped == '"' || escaped == '\\') {
        take_byte();
        if (!add(escaped)) return false;
      } else if (!add('\\')) {
        return false;
      }
      continue;
    }
    if (c == '$' || c == '`') {
      // Cleared before the flush, or "$x" would get an empty part in front of its parameter.
      quoted_empty_ = false;
      if (!flush(tail)) return false;
      const bool ok = c == '$' ? lex_dollar(tail, true) : lex_backquote(word, tail, true);
      if (!ok) return false;
      continue;
    }
    if (!add(c)) return false;
  }
  // Nothing is left after a closing expansion, as in "$x", so no further part is made.
  if (buffer_size_ == 0 && !quoted_empty_) return true;
  quoted_empty_ = buffer_size_ == 0 && quoted_empty_;
  return flush(tail);
}

// Reads what follows a $, which is taken already.
bool Reader::lex_dollar(WordPart*** tail, bool quoted) {
  const long line = text_->line();
  // One back, because the $ is already taken; a refusal then shows the construct from its $.
  const off_t offset = text_->offset() - 1;
  const int c = text_->peek();
  if (c == '{') {
    take_byte();
    char name[256];
    std::size_t size = 0;
    int first = text_->peek();
    // ${#name} asks for a length and is refused, while ${#} is the number of parameters. The
    // second byte tells them apart.
    if (first == '#' && text_->peek(1) != '}') return fail(RefusalKind::NEEDS_SHELL, line, offset);
    if (is_name_start(first)) {
      while (is_name_byte(text_->peek()) && size < sizeof name) name[size++] = static_cast<char>(take_byte());
    } else if (first >= '0' && first <= '9') {
      // Within braces the digits belong together, so ${10} is the tenth parameter. Without braces
      // one digit is taken, and $10 reads as $1 followed by a 0.
      while (text_->peek() >= '0' && text_->peek() <= '9' && size < sizeof name)
        name[size++] = static_cast<char>(take_byte());
    } else if (first == '@' || first == '*' || first == '#' || first == '?' || first == '-' || first == '0') {
      name[size++] = static_cast<char>(take_byte());
    } else if (first == '$' || first == '!') {
      return fail(RefusalKind::NEEDS_SHELL, line, offset);
    } else {
      return fail(RefusalKind::SYNTAX, line, offset);
    }
    // A full buffer is refused even if the name ends right there, so the longest name accepted has
    // 255 bytes.
    if (size == sizeof name) return fail(RefusalKind::LONG_WORD, line, offset);
    WordPart* part = new_part(tail, PartKind::PARAMETER, quoted);
    if (part == nullptr) return false;
    part->text = arena_->copy(name, size);
    part->size = size;
    int op = text_->peek();
    // The colon is noted for the evaluation and has to be followed by one of the three supported
    // operators. Something like ${x:?} is refused.
    if (op == ':') {
      part->colon = true;
      take_byte();
      op = text_->peek();
      if (op != '-' && op != '=' && op != '+') return fail(RefusalKind::NEEDS_SHELL, line, offset);
    }
    if (op == '}') {
      take_byte();
      return true;
    }
    // Other forms, such as ${x%...} or ${x?...}, end here.
    if (op != '-' && op != '=' && op != '+') return fail(RefusalKind::NEEDS_SHELL, line, offset);
    take_byte();
    part->op = op == '-' ? ParameterOp::DEFAULT : op == '=' ? ParameterOp::ASSIGN : ParameterOp::ALTERNATIVE;
    if (!count_part()) return false;
    part->operand = arena_->make<Word>();
    part->operand->line = text_->line();
    part->operand->offset = text_->offset();
    WordPart** operand_tail = &part->operand->parts;
    // The operand is a word of its own that may hold further expansions, and it takes over the
    // quoting around it. For ${y:-e} the name is y, colon is set, op is DEFAULT and the operand is
    // the text e.
    if (!lex_parts(part->operand, &operand_tail, WordEnd::BRACE, quoted)) return false;
    if (take_byte() != '}') return refusal_.kind != RefusalKind::NONE ? false : fail(RefusalKind::SYNTAX, line, offset);
    return true;
  }
  if (c == '(') {
    // Two parentheses begin arithmetic, which is refused before anything is opened.
    if (text_->peek(1) == '(') return fail(RefusalKind::NEEDS_SHELL, line, offset);
    take_byte();
    if (!open_compound(line, offset)) return false;
    const int pending_before = pending_count_;
    // Parses from the same text, in the midst of lexing the outer word. The nested parser uses the
    // same peeked_ and pending_ as the outer one.
    Node* list = parse_list();
    if (refusal_.kind != RefusalKind::NONE) return false;
    // A here-document begun inside, whose body has not come by the closing parenthesis, leaves the
    // count higher. A line feed inside that read an outer command's bodies leaves it lower. Both
    // are refused.
    if (pending_count_ != pending_before) return fail(RefusalKind::NEEDS_SHELL, line, offset);
    if (peek() != Token::RPAREN) return refusal_.kind != RefusalKind::NONE ? false : syntax_error(peeked_);
    // Consumes the closing parenthesis. Left as peeked, it would be handed out again as the next
    // token.
    has_peeked_ = false;
    --depth_;
    WordPart* part = new_part(tail, PartKind::SUBSTITUTION, quoted);
    if (part == nullptr) return false;
    part->command = list;
    // The part is made after its list was read, so the line is set back to that of the $.
    part->line = line;
    return true;
  }
  if (is_name_start(c) || (c >= '0' && c <= '9') || c == '?' || c == '#' || c == '@' || c == '*' || c == '-') {
    char name[256];
    std::size_t size = 0;
    if (is_name_start(c)) {
      while (is_name_byte(text_->peek()) && size < sizeof name) name[size++] = static_cast<char>(take_byte());
      if (size == sizeof name) return fail(RefusalKind::LONG_WORD, line, offset);
    } else {
      name[size++] = static_cast<char>(take_byte());
    }
    WordPart* part = new_part(tail, PartKind::PARAMETER, quoted);
    if (part == nullptr) return false;
    part->text = arena_->copy(name, size);
    part->size = size;
    return true;
  }
  // $$ and $! stand for process numbers, which need a running shell.
  if (c == '$' || c == '!') return fail(RefusalKind::NEEDS_SHELL, line, offset);
  // A $ before anything else is the byte itself.
  buffer_quoted_ = quoted;
  return add_byte('$', quoted);
}

// Gathers a backquoted command, its opening backquote taken already.
bool Reader::lex_backquote(Word* word, WordPart*** tail, bool quoted) {
  // The command is kept as bytes and not parsed here; read_whole parses such text later. Its line
  // is noted now, as the closing backquote may stand on another one.
  const long line = text_->line();
  for (;;) {
    int c = take_byte();
    if (c < 0) return refusal_.kind != RefusalKind::NONE ? false : fail(RefusalKind::SYNTAX, word->line, word->offset);
    if (c == '`') break;
    if (c == '\\') {
      const int escaped = text_->peek();
      // One level of backslashes is taken off, so `echo \`date\`` is kept as echo `date` and can
      // be read as a nested command later. Between double quotes \" loses its backslash too.
      if (escaped == '$' || escaped == '`' || escaped == '\\' || (quoted && escaped == '"')) c = take_byte();
    }
    if (buffer_size_ >= MOST_WORD_BYTES) return fail(RefusalKind::LONG_WORD, text_->line(), text_->offset());
    buffer_[buffer_size_++] = static_cast<char>(c);
  }
  WordPart* part = new_part(tail, PartKind::BACKQUOTE, quoted);
  if (part == nullptr) return false;
  part->text = arena_->copy(buffer_, buffer_size_);
  part->size = buffer_size_;
  part->line = line;
  // The bytes went into the buffer without add_byte and are copied without flush, so the buffer is
  // emptied by hand.
  buffer_size_ = 0;
  return true;
}

// ---- tokens

bool Reader::read_pending_bodies() {
  // Runs when a line is complete. The bodies stand in the text in the order of their operators,
  // and each scan starts where the one before it stopped.
  for (int i = 0; i < pending_count_; ++i) {
    Redirect* redirect = pending_[i];
    const WordPart* delimiter = redirect->target->parts;
    const char* text = delimiter != nullptr ? delimiter->text : "";
    const std::size_t size = delimiter != nullptr ? delimiter->size : 0;
    redirect->body = text_->scan_body(text, size, redirect->strip_tabs, !redirect->quoted_delimiter);
    // A read error would look like an early end of the body, so it is asked for after each scan.
    if (text_->failed()) {
      refusal_.errnum = EIO;
      return fail(RefusalKind::UNREADABLE, text_->line(), text_->offset());
    }
  }
  pending_count_ = 0;
  return true;
}

// Skips blanks, continued lines and comments, then reads one token. Comments are looked for here
// alone, before a token begins, and the line feed that ends one is left as a token.
Reader::Lexeme Reader::lex() {
  Lexeme lexeme;
  for (;;) {
    const int c = text_->peek();
    if (c == ' ' || c == '\t') {
      take_byte();
    } else if (c == '\\' && text_->peek(1) == '\n') {
      take_byte();
      take_byte();
    } else if (c == '#') {
      while (text_->peek() >= 0 && text_->peek() != '\n') take_byte();
    } else {
      break;
    }
    // The results of take_byte above are not looked at, so a line that grew too long is noticed
    // here.
    if (refusal_.kind != RefusalKind::NONE) {
      lexeme.token = Token::FAILED;
      return lexeme;
    }
  }
  lexeme.line = text_->line();
  lexeme.offset = text_->offset();
  const int c = text_->peek();
  const auto op = [&](Token token, int length) {
    for (int i = 0; i < length; ++i) take_byte();
    lexeme.token = refusal_.kind != RefusalKind::NONE ? Token::FAILED : token;
    return lexeme;
  };
  switch (c) {
    case -1:
      // A negative byte means the end or a failed read. Without this question, a read error would
      // pass for the end of the script.
      if (text_->failed()) {
        refusal_.errnum = EIO;
        fail(RefusalKind::UNREADABLE, lexeme.line, lexeme.offset);
        lexeme.token = Token::FAILED;
        return lexeme;
      }
      // A script may end on the line of its <<, with no line feed after it. The waiting bodies are
      // read here so that their redirections are filled in.
      lexeme.token = read_pending_bodies() ? Token::END : Token::FAILED;
      return lexeme;
    case '\n':
      take_byte();
      // The line feed is taken first, since the bodies start right after it. The next token then
      // begins behind the last delimiter.
      lexeme.token = read_pending_bodies() ? Token::NEWLINE : Token::FAILED;
      return lexeme;
    case ';':
      return text_->peek(1) == ';' ? op(Token::DSEMI, 2) : op(Token::SEMI, 1);
    case '&':
      return text_->peek(1) == '&' ? op(Token::AND_IF, 2) : op(Token::AMP, 1);
    case '|':
      return text_->peek(1) == '|' ? op(Token::OR_IF, 2) : op(Token::PIPE, 1);
    case '(':
      return op(Token::LPAREN, 1);
    case ')':
      return op(Token::RPAREN, 1);
    case '<':
      // The longest operator is tried first, so <<- does not read as << followed by a word that
      // starts with a dash.
      if (text_->peek(1) == '<') return text_->peek(2) == '-' ? op(Token::DLESSDASH, 3) : op(Token::DLESS, 2);
      if (text_->peek(1) == '&') return op(Token::LESSAND, 2);
      if (text_->peek(1) == '>') return op(Token::LESSGREAT, 2);
      return op(Token::LESS, 1);
    case '>':
      if (text_->peek(1) == '>') return op(Token::DGREAT, 2);
      if (text_->peek(1) == '&') return op(Token::GREATAND, 2);
      if (text_->peek(1) == '|') return op(Token::CLOBBER, 2);
      return op(Token::GREAT, 1);
    default:
      break;
  }
  lexeme.word = lex_word(WordEnd::BLANK, false);
  if (lexeme.word == nullptr) {
    lexeme.token = Token::FAILED;
    return lexeme;
  }
  lexeme.token = Token::WORD;
  // Digits right before < or > name the descriptor the redirection changes.
  const WordPart* part = lexeme.word->parts;
  // The byte must follow directly: in `echo 2 > seq` a blank comes after the 2, which stays an
  // argument, while in `2> log` it is a descriptor.
  const int after = text_->peek();
  if ((after == '<' || after == '>') && part != nullptr && part->next == nullptr && part->kind == PartKind::TEXT &&
      !part->quoted && part->size > 0 && part->size < 4) {
    bool digits = true;
    int number = 0;
    for (std::size_t i = 0; i < part->size; ++i) {
      digits = digits && part->text[i] >= '0' && part->text[i] <= '9';
      // With at most three digits the number can't overflow. For a word with other bytes the value
      // is meaningless and is dropped, as digits is false.
      number = number * 10 + (part->text[i] - '0');
    }
    if (digits) {
      // The next byte is < or >, so this call returns an operator or a failure and goes no deeper.
      Lexeme redirect = lex();
      redirect.io_number = number;
      // The token begins at its digits, so a refusal shows `2> log` with the 2.
      redirect.line = lexeme.line;
      redirect.offset = lexeme.offset;
      return redirect;
    }
  }
  return lexeme;
}

Reader::Token Reader::peek() {
  // One token of lookahead is kept. It is lexed when first asked for, which matters after a line
  // feed: the text behind it stays unread until the parser wants more.
  if (!has_peeked_) {
    peeked_ = lex();
    has_peeked_ = true;
  }
  return peeked_.token;
}

Reader::Lexeme Reader::take() {
  peek();
  // A failed token stays in place, so each later peek sees the failure too and the parsers can
  // unwind without reading on.
  if (peeked_.token != Token::FAILED) has_peeked_ = false;
  return peeked_;
}

bool Reader::skip_newlines() {
  while (peek() == Token::NEWLINE) take();
  return peek() != Token::FAILED;
}

// Reserved words are ordinary WORD tokens, recognised where the grammar asks for one. In `echo if`
// nothing asks, and the if is an argument.
bool Reader::is_reserved(const char* reserved) {
  return peek() == Token::WORD && peeked_.io_number < 0 && word_is(peeked_.word, reserved);
}

bool Reader::expect_word(const char* reserved) {
  if (is_reserved(reserved)) {
    take();
    return true;
  }
  // The refusal is already recorded when the token has failed; otherwise the token found is
  // reported as a syntax error.
  if (peek() == Token::FAILED) return false;
  return syntax_error(peeked_);
}

// A failed token counts as an end too, which stops the loop in parse_list; the reason is then
// found in refusal_.
bool Reader::at_list_end() {
  const Token token = peek();
  if (token == Token::END || token == Token::RPAREN || token == Token::DSEMI || token == Token::FAILED) return true;
  for (const char* reserved : LIST_ENDS)
    if (is_reserved(reserved)) return true;
  return false;
}

// ---- commands

Node* Reader::new_node(NodeKind kind, long line, off_t offset) {
  if (!count_part()) return nullptr;
  Node* node = arena_->make<Node>();
  node->kind = kind;
  node->line = line;
  node->offset = offset;
  return node;
}

// Returns null for an empty list as well as for a refusal, so callers look at refusal_ first and
// then decide whether an empty list is allowed. The token that ends the list is left for them.
Node* Reader::parse_list() {
  Node* first = nullptr;
  Node** tail = &first;
  for (;;) {
    if (!skip_newlines()) return nullptr;
    if (at_list_end()) break;
    Node* node = parse_and_or();
    if (node == nullptr) return nullptr;
    *tail = node;
    tail = &node->next;
    const Token token = peek();
    if (token == Token::SEMI) {
      take();
    } else if (token == Token::AMP) {
      // A background command is refused at its own start, not at the &, so the construct shown is
      // the command.
      fail(RefusalKind::NEEDS_SHELL, peeked_.line, node->offset);
      return nullptr;
    } else if (token != Token::NEWLINE) {
      break;
    }
  }
  return refusal_.kind == RefusalKind::NONE ? first : nullptr;
}

// && and || have equal rank and group to the left: a && b || c becomes OR with AND(a, b) on its
// left. A line feed may follow either operator.
Node* Reader::parse_and_or() {
  Node* left = parse_pipeline();
  while (left != nullptr && (peek() == Token::AND_IF || peek() == Token::OR_IF)) {
    const Lexeme op = take();
    if (!skip_newlines()) return nullptr;
    Node* right = parse_pipeline();
    if (right == nullptr) return nullptr;
    Node* node = new_node(op.token == Token::AND_IF ? NodeKind::AND : NodeKind::OR, left->line, left->offset);
    if (node == nullptr) return nullptr;
    node->left = left;
    node->right = right;
    left = node;
  }
  return left;
}

Node* Reader::parse_pipeline() {
  bool negated = false;
  long line = 0;
  off_t offset = 0;
  // The ! covers the whole pipeline, so `! a | b` becomes NOT around PIPELINE. It is read here
  // once, and a second ! is a syntax error in parse_command.
  if (is_reserved("!")) {
    line = peeked_.line;
    offset = peeked_.offset;
    take();
    negated = true;
  }
  Node* first = parse_command();
  if (first == nullptr) return nullptr;
  // A single command is returned as it is. With a pipe, the commands are chained by next under one
  // PIPELINE node, whose own next stays free for the enclosing list.
  if (peek() == Token::PIPE) {
    Node* pipeline = new_node(NodeKind::PIPELINE, first->line, first->offset);
    if (pipeline == nullptr) return nullptr;
    pipeline->body = first;
    Node* last = first;
    while (peek() == Token::PIPE) {
      take();
      if (!skip_newlines()) return nullptr;
      Node* command = parse_command();
      if (command == nullptr) return nullptr;
      last->next = command;
      last = command;
    }
    first = pipeline;
  }
  if (!negated) return first;
  Node* node = new_node(NodeKind::NOT, line, offset);
  if (node == nullptr) return nullptr;
  node->body = first;
  return node;
}

// Picks the parser by the first token. The compound is opened before its parser runs and closed
// after it succeeds, so when the text ends in between, syntax_error still finds where the compound
// began.
Node* Reader::parse_command() {
  const Token token = peek();
  if (token == Token::FAILED) return nullptr;
  Node* node = nullptr;
  const long line = peeked_.line;
  const off_t offset = peeked_.offset;
  const bool compound = token == Token::LPAREN || is_reserved("if") || is_reserved("for") || is_reserved("case") ||
                        is_reserved("{");
  if (compound && !open_compound(line, offset)) return nullptr;
  if (token == Token::LPAREN) {
    node = parse_group(Token::LPAREN, nullptr);
  } else if (is_reserved("if")) {
    node = parse_if();
  } else if (is_reserved("for")) {
    node = parse_for();
  } else if (is_reserved("case")) {
    node = parse_case();
  } else if (is_reserved("{")) {
    node = parse_group(Token::WORD, "}");
  } else if (is_reserved("while") || is_reserved("until")) {
    // Loops with a condition are refused by themselves, not reported as a mistake in the script.
    fail(RefusalKind::NEEDS_SHELL, line, offset);
    return nullptr;
  } else if (at_list_end() || token == Token::NEWLINE || token == Token::SEMI || token == Token::AMP ||
             token == Token::PIPE || token == Token::AND_IF || token == Token::OR_IF || is_reserved("!")) {
    syntax_error(peeked_);
    return nullptr;
  } else {
    return parse_simple();
  }
  if (node == nullptr) return nullptr;
  --depth_;
  node->line = line;
  node->offset = offset;
  // Redirections after the closing word belong to the whole compound, as in `{ read x; } < f`.
  return parse_trailing_redirects(node) ? node : nullptr;
}

bool Reader::parse_trailing_redirects(Node* node) {
  Redirect** tail = &node->redirects;
  for (;;) {
    const Token token = peek();
    // <> is let in as well, so that parse_redirect refuses it for what it is and not as a syntax
    // error.
    const bool redirect = token == Token::LESS || token == Token::GREAT || token == Token::DGREAT ||
                          token == Token::CLOBBER || token == Token::DLESS || token == Token::DLESSDASH ||
                          token == Token::LESSAND || token == Token::GREATAND || token == Token::LESSGREAT;
    if (!redirect) return token != Token::FAILED;
    if (!parse_redirect(&tail)) return false;
  }
}

// Assignments, words and redirections are collected in three lists. Redirections may stand
// anywhere between the others, while an assignment counts before the first word: in `X=1 cmd Y=2`
// the Y=2 is an argument.
Node* Reader::parse_simple() {
  Node* node = new_node(NodeKind::SIMPLE, peeked_.line, peeked_.offset);
  if (node == nullptr) return nullptr;
  Word** word_tail = &node->words;
  Assignment** assignment_tail = &node->assignments;
  Redirect** redirect_tail = &node->redirects;
  for (;;) {
    const Token token = peek();
    if (token == Token::WORD) {
      Lexeme lexeme = take();
      Word* word = lexeme.word;
      const WordPart* first = word->parts;
      // The name and its equals sign must lie in the first, unquoted part. So X"=1" is a word and
      // X="a b" is an assignment.
      const char* equals = first != nullptr && first->kind == PartKind::TEXT && !first->quoted
                               ? static_cast<const char*>(std::memchr(first->text, '=', first->size))
                               : nullptr;
      if (node->words == nullptr && equals != nullptr &&
          is_name(first->text, static_cast<std::size_t>(equals - first->text))) {
        Assignment* assignment = arena_->make<Assignment>();
        if (!count_part()) return nullptr;
        const std::size_t name_size = static_cast<std::size_t>(equals - first->text);
        assignment->name = arena_->copy(first->text, name_size);
        // The value is the rest of the first part and every part after it.
        Word* value = arena_->make<Word>();
        value->line = word->line;
        // The value begins behind the equals sign: for X=val at offset 10 that is 10 + 1 + 1 = 12.
        value->offset = word->offset + static_cast<off_t>(name_size + 1);
        WordPart* rest = word->parts->next;
        // X=val has a first part of 5 bytes, and 3 of them remain for the value. In X="a b" the
        // first part is just X=, so the value starts with the quoted part after it. A bare X=
        // gives a value without parts.
        if (name_size + 1 < first->size) {
          WordPart* part = arena_->make<WordPart>();
          *part = *first;
          part->text = first->text + name_size + 1;
          part->size = first->size - name_size - 1;
          part->next = rest;
          value->parts = part;
        } else {
          value->parts = rest;
        }
        assignment->value = value;
        *assignment_tail = assignment;
        assignment_tail = &assignment->next;
        continue;
      }
      // Asked before the word is linked in, because node->words is no longer null afterwards.
      const bool first_word = node->words == nullptr;
      *word_tail = word;
      word_tail = &word->next;
      // A parenthesis after the first word is a function definition, which is refused from the
      // start of the command.
      if (first_word && peek() == Token::LPAREN) {
        fail(RefusalKind::NEEDS_SHELL, node->line, node->offset);
        return nullptr;
      }
      continue;
    }
    const bool redirect = token == Token::LESS || token == Token::GREAT || token == Token::DGREAT ||
                          token == Token::CLOBBER || token == Token::DLESS || token == Token::DLESSDASH ||
                          token == Token::LESSAND || token == Token::GREATAND || token == Token::LESSGREAT;
    if (!redirect) break;
    if (!parse_redirect(&redirect_tail)) return nullptr;
  }
  if (peek() == Token::FAILED) return nullptr;
  // One of the three lists is enough, so a lone `> f` or `x=1` is a command.
  if (node->words == nullptr && node->assignments == nullptr && node->redirects == nullptr) {
    syntax_error(peeked_);
    return nullptr;
  }
  return node;
}

// Reads an operator and its target and links the result in last, so a refused redirection is not
// in the list. The operator sets the descriptor for input, and digits before it override that.
bool Reader::parse_redirect(Redirect*** tail) {
  const Lexeme op = take();
  if (op.token == Token::LESSGREAT) return fail(RefusalKind::NEEDS_SHELL, op.line, op.offset);
  if (!count_part()) return false;
  Redirect* redirect = arena_->make<Redirect>();
  redirect->line = op.line;
  redirect->offset = op.offset;
  switch (op.token) {
    case Token::LESS:
      redirect->kind = RedirectKind::INPUT;
      redirect->fd = 0;
      break;
    case Token::LESSAND:
      redirect->kind = RedirectKind::DUPLICATE_INPUT;
      redirect->fd = 0;
      break;
    case Token::DLESS:
    case Token::DLESSDASH:
      redirect->kind = RedirectKind::HERE_DOCUMENT;
      redirect->fd = 0;
      redirect->strip_tabs = op.token == Token::DLESSDASH;
      break;
    case Token::DGREAT:
      redirect->kind = RedirectKind::APPEND;
      break;
    case Token::GREATAND:
      redirect->kind = RedirectKind::DUPLICATE_OUTPUT;
      break;
    default:
      // Covers > and >| alike; the second gets no meaning of its own.
      redirect->kind = RedirectKind::OUTPUT;
      break;
  }
  if (op.io_number >= 0) redirect->fd = op.io_number;
  // Standard input, output and error are supported. A line with `3> f` is refused here.
  if (redirect->fd > 2) return fail(RefusalKind::NEEDS_SHELL, op.line, op.offset);
  if (peek() != Token::WORD) return peek() == Token::FAILED ? false : syntax_error(peeked_);
  redirect->target = take().word;
  if (redirect->kind == RedirectKind::HERE_DOCUMENT) {
    // The delimiter is the word with its quotes taken away, never expanded.
    char delimiter[MOST_WORD_BYTES];
    std::size_t size = 0;
    for (const WordPart* part = redirect->target->parts; part != nullptr; part = part->next) {
      if (part->kind != PartKind::TEXT) return fail(RefusalKind::NEEDS_SHELL, op.line, op.offset);
      // One quoted piece is enough to make the whole delimiter count as quoted, and with it the
      // body as literal.
      if (part->quoted) redirect->quoted_delimiter = true;
      if (size + part->size > sizeof delimiter) return fail(RefusalKind::LONG_WORD, op.line, op.offset);
      std::memcpy(delimiter + size, part->text, part->size);
      size += part->size;
    }
    // The pieces are joined to one part, since read_pending_bodies looks at the first part alone.
    // '+ END ''f' has pieces of 6 and 1 bytes and becomes "+ END f" of 7.
    WordPart* whole = arena_->make<WordPart>();
    whole->text = arena_->copy(delimiter, size);
    whole->size = size;
    whole->quoted = redirect->quoted_delimiter;
    redirect->target->parts = whole;
    if (pending_count_ == MOST_PENDING) return fail(RefusalKind::BIG_TREE, op.line, op.offset);
    // The body has not been read yet. It is filled in when lex reaches the end of the line, so it
    // must not be used before that.
    pending_[pending_count_++] = redirect;
  }
  **tail = redirect;
  *tail = &redirect->next;
  return true;
}

// The condition goes to left, the commands after then to body, and the else branch to right. An
// empty list in any of the three is a syntax error.
Node* Reader::parse_if() {
  const Lexeme keyword = take();
  Node* node = new_node(NodeKind::IF, keyword.line, keyword.offset);
  if (node == nullptr) return nullptr;
  node->left = parse_list();
  if (refusal_.kind != RefusalKind::NONE) return nullptr;
  if (node->left == nullptr) {
    syntax_error(peeked_);
    return nullptr;
  }
  if (!expect_word("then")) return nullptr;
  node->body = parse_list();
  if (refusal_.kind != RefusalKind::NONE) return nullptr;
  if (node->body == nullptr) {
    syntax_error(peeked_);
    return nullptr;
  }
  if (is_reserved("elif")) {
    // The nested call takes the elif as its keyword and the closing fi for both. Each elif counts
    // as one more level of nesting, so a long chain can meet that limit.
    if (!open_compound(peeked_.line, peeked_.offset)) return nullptr;
    // An elif reads as an if of its own, and its fi is this one's.
    node->right = parse_if();
    --depth_;
    return node->right == nullptr ? nullptr : node;
  }
  if (is_reserved("else")) {
    take();
    node->right = parse_list();
    if (refusal_.kind != RefusalKind::NONE) return nullptr;
    if (node->right == nullptr) {
      syntax_error(peeked_);
      return nullptr;
    }
  }
  return expect_word("fi") ? node : nullptr;
}

Node* Reader::parse_for() {
  const Lexeme keyword = take();
  Node* node = new_node(NodeKind::FOR, keyword.line, keyword.offset);
  if (node == nullptr) return nullptr;
  if (peek() != Token::WORD) {
    if (peek() != Token::FAILED) syntax_error(peeked_);
    return nullptr;
  }
  const Lexeme name = take();
  const WordPart* part = name.word->parts;
  // The variable has to be a plain unquoted name, so it can be used without expansion.
  if (part == nullptr || part->next != nullptr || part->kind != PartKind::TEXT || part->quoted ||
      !is_name(part->text, part->size)) {
    syntax_error(name);
    return nullptr;
  }
  node->name = part->text;
  if (!skip_newlines()) return nullptr;
  if (is_reserved("in")) {
    take();
    // Tells `for x in` with no words, which has nothing to loop over, from `for x` without the in.
    node->has_in = true;
    Word** tail = &node->words;
    // Reserved words are not looked for here, so in `for x in a do` the do is one of the words. A
    // semicolon or line feed has to end them.
    while (peek() == Token::WORD) {
      Word* word = take().word;
      *tail = word;
      tail = &word->next;
    }
    if (peek() != Token::SEMI && peek() != Token::NEWLINE) {
      if (peek() != Token::FAILED) syntax_error(peeked_);
      return nullptr;
    }
    take();
  } else if (peek() == Token::SEMI) {
    take();
  }
  if (!skip_newlines() || !expect_word("do")) return nullptr;
  node->body = parse_list();
  if (refusal_.kind != RefusalKind::NONE) return nullptr;
  if (node->body == nullptr) {
    syntax_error(peeked_);
    return nullptr;
  }
  return expect_word("done") ? node : nullptr;
}

Node* Reader::parse_case() {
  const Lexeme keyword = take();
  Node* node = new_node(NodeKind::CASE, keyword.line, keyword.offset);
  if (node == nullptr) return nullptr;
  if (peek() != Token::WORD) {
    if (peek() != Token::FAILED) syntax_error(peeked_);
    return nullptr;
  }
  node->subject = take().word;
  if (!skip_newlines() || !expect_word("in")) return nullptr;
  CaseItem** tail = &node->items;
  for (;;) {
    if (!skip_newlines()) return nullptr;
    // Asked before each item, so a case without items is complete, and so is one whose last item
    // ended in ;;.
    if (is_reserved("esac")) {
      take();
      return node;
    }
    if (peek() == Token::LPAREN) take();
    if (!count_part()) return nullptr;
    CaseItem* item = arena_->make<CaseItem>();
    Word** pattern_tail = &item->patterns;
    for (;;) {
      if (peek() != Token::WORD) {
        if (peek() != Token::FAILED) syntax_error(peeked_);
        return nullptr;
      }
      Word* pattern = take().word;
      *pattern_tail = pattern;
      pattern_tail = &pattern->next;
      if (peek() != Token::PIPE) break;
      take();
    }
    if (peek() != Token::RPAREN) {
      if (peek() != Token::FAILED) syntax_error(peeked_);
      return nullptr;
    }
    take();
    // A null body is valid here, as in `a) ;;`, so refusal_ alone decides whether reading failed.
    item->body = parse_list();
    if (refusal_.kind != RefusalKind::NONE) return nullptr;
    *tail = item;
    tail = &item->next;
    if (peek() == Token::DSEMI) {
      take();
      continue;
    }
    // The last item may leave out its ;; and be ended by esac directly.
    if (is_reserved("esac")) {
      take();
      return node;
    }
    if (peek() != Token::FAILED) syntax_error(peeked_);
    return nullptr;
  }
}

// Reads both ( ) and { }. They close differently: the parenthesis is a token, while } is a
// reserved word and counts only where a command could begin, so `{ echo a }` is not closed by it.
Node* Reader::parse_group(Token open, const char* close) {
  const Lexeme keyword = take();
  Node* node = new_node(open == Token::LPAREN ? NodeKind::SUBSHELL : NodeKind::GROUP, keyword.line, keyword.offset);
  if (node == nullptr) return nullptr;
  node->body = parse_list();
  if (refusal_.kind != RefusalKind::NONE) return nullptr;
  if (node->body == nullptr) {
    syntax_error(peeked_);
    return nullptr;
  }
  if (close != nullptr) return expect_word(close) ? node : nullptr;
  if (peek() != Token::RPAREN) {
    if (peek() != Token::FAILED) syntax_error(peeked_);
    return nullptr;
  }
  take();
  return node;
}

// ---- entry points

ReadResult Reader::read_complete(Node** list) {
  *list = nullptr;
  // The limit on parts is for one complete command, so a long script is not held to it as a whole.
  parts_ = 0;
  if (!skip_newlines()) return ReadResult::REFUSED;
  if (peek() == Token::END) return ReadResult::END;
  Node** tail = list;
  for (;;) {
    Node* node = parse_and_or();
    if (node == nullptr) return ReadResult::REFUSED;
    *tail = node;
    tail = &node->next;
    Token token = peek();
    if (token == Token::AMP) {
      fail(RefusalKind::NEEDS_SHELL, node->line, node->offset);
      return ReadResult::REFUSED;
    }
    // A semicolon before a line feed ends the command; before anything else the loop reads on, so
    // `a; b` comes back as one list.
    if (token == Token::SEMI) {
      take();
      token = peek();
      if (token != Token::NEWLINE && token != Token::END) {
        if (token == Token::FAILED) return ReadResult::REFUSED;
        continue;
      }
    }
    if (token == Token::NEWLINE) {
      // When this token was lexed, the here-document bodies of the line were read too, so the list
      // returned is complete. Nothing behind it is lexed until the next call.
      take();
      return ReadResult::COMMAND;
    }
    if (token == Token::END) return ReadResult::COMMAND;
    // A token that can't follow a command, such as a stray parenthesis.
    if (token != Token::FAILED) syntax_error(peeked_);
    return ReadResult::REFUSED;
  }
}

ReadResult Reader::read_whole(ScriptText& text, Node** list) {
  // The backquoted command is read with a reader state of its own, and the
  // outer one is put back afterwards.
  ScriptText* outer_text = text_;
  const Lexeme outer_peeked = peeked_;
  const bool outer_has_peeked = has_peeked_;
  // The count is compared and restored, not set to zero, so bodies the outer text still waits for
  // keep their places.
  const int outer_pending = pending_count_;
  text_ = &text;
  has_peeked_ = false;
  *list = nullptr;
  Node* read = parse_list();
  ReadResult result = ReadResult::COMMAND;
  if (refusal_.kind != RefusalKind::NONE) {
    result = ReadResult::REFUSED;
  } else if (pending_count_ != outer_pending) {
    // A here-document inside backquotes has no line of its own to follow.
    fail(RefusalKind::NEEDS_SHELL, text.line(), 0);
    result = ReadResult::REFUSED;
  } else if (peek() != Token::END) {
    // The whole text has to be one list. The error must be recorded while text_ is still the inner
    // text, because syntax_error reads the line from it.
    if (peek() != Token::FAILED) syntax_error(peeked_);
    result = ReadResult::REFUSED;
  }
  *list = read;
  // Put back after a refusal too. The refusal itself stays, and the parts counted in the inner
  // text go on counting for the command around it.
  text_ = outer_text;
  peeked_ = outer_peeked;
  has_peeked_ = outer_has_peeked;
  pending_count_ = outer_pending;
  return result;
}

ReadResult Reader::read_body_line(ScriptText& text, Arena& arena, Word** word) {
  // A body's lines count against no command's parts, and live only as long as the line.
  ScriptText* outer_text = text_;
  Arena* outer_arena = arena_;
  const int outer_parts = parts_;
  text_ = &text;
  arena_ = &arena;
  parts_ = 0;
  *word = lex_word(WordEnd::BODY, false);
  text_ = outer_text;
  arena_ = outer_arena;
  parts_ = outer_parts;
  // An empty line gives a word without parts, which is not null and so no refusal.
  return *word != nullptr ? ReadResult::COMMAND : ReadResult::REFUSED;
}

}  // namespace peelarc::noshell

#pragma once

// The reader of the dialect (dialect.h): turns a script into trees, one
// complete command at a time, so that the planner can carry each out
// before the next is read, as sh does. It refuses what lies outside the
// grammar, naming the line, and keeps to the reader's limits.

#include "unpacker/noshell/arena.h"
#include "unpacker/noshell/dialect.h"
#include "unpacker/noshell/refusal.h"
#include "unpacker/noshell/script_text.h"
#include "unpacker/noshell/syntax.h"

namespace peelarc::noshell {

enum class ReadResult {
  COMMAND,  // a complete command was read
  END,      // the script has no more
  REFUSED,  // see refusal()
};

class Reader {
 public:
  explicit Reader(Arena& arena) : arena_(&arena) {}
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Reads from text from now on, which must stay open while this reads.
  void start(ScriptText& text);

  // Reads the next complete command into *list: one or more and-or lists,
  // up to the line's end, with the bodies of its here-documents found.
  ReadResult read_complete(Node** list);

  // Reads all of text, a backquoted command, as one list into *list; an
  // empty text gives an empty list.
  ReadResult read_whole(ScriptText& text, Node** list);

  // Reads all of text, a line of a here-document that is to be expanded,
  // into *word, made in arena: quotes and blanks stand as they are; $, `
  // and \ work as between double quotes, but a " stays.
  ReadResult read_body_line(ScriptText& text, Arena& arena, Word** word);

  const Refusal& refusal() const { return refusal_; }

  // Whether text is a name a variable may have.
  static bool is_name(const char* text, std::size_t size);

 private:
  enum class Token {
    WORD, NEWLINE, END, SEMI, DSEMI, AMP, AND_IF, PIPE, OR_IF, LPAREN, RPAREN,
    LESS, GREAT, DGREAT, CLOBBER, DLESS, DLESSDASH, LESSAND, GREATAND, LESSGREAT, FAILED,
  };
  struct Lexeme {
    Token token = Token::END;
    Word* word = nullptr;
    int io_number = -1;  // the descriptor written before a redirection operator
    long line = 0;
    off_t offset = 0;
  };
  // Where a run of word text ends.
  enum class WordEnd { BLANK, BRACE, BODY };

  // Tokens. Bodies of pending here-documents are read at each line feed.

  // The next token, read once and kept until taken.
  Token peek();
  Lexeme take();
  // Reads a token: blanks, comments and continued lines passed over.
  Lexeme lex();
  // The next byte, within the line length limit, or -1.
  int take_byte();
  // Passes over line feeds; gives false on a refusal.
  bool skip_newlines();
  bool read_pending_bodies();

  // Words: each part keeps one quoting. The bool ones give false on a refusal.

  // A word up to where end says.
  Word* lex_word(WordEnd end, bool quoted_context);
  bool lex_parts(Word* word, WordPart*** tail, WordEnd end, bool quoted_context);
  // What stands between double quotes, the opening one taken.
  bool lex_double_quoted(Word* word, WordPart*** tail);
  // A parameter or $(...), the $ taken.
  bool lex_dollar(WordPart*** tail, bool quoted);
  // A backquoted command's text, the backquote taken.
  bool lex_backquote(Word* word, WordPart*** tail, bool quoted);
  bool add_byte(int byte, bool quoted);
  // Ends the text part being gathered.
  bool flush(WordPart*** tail);
  WordPart* new_part(WordPart*** tail, PartKind kind, bool quoted);

  // Commands, as the grammar of dialect.h names them; null on a refusal.
  Node* parse_and_or();
  Node* parse_pipeline();
  Node* parse_command();
  Node* parse_simple();
  Node* parse_if();
  Node* parse_for();
  Node* parse_case();
  // ( list ) or { list }: open is the token that opens it, close the word that closes a group.
  Node* parse_group(Token open, const char* close);
  // A list up to a word or token that ends it; an empty list is null with no refusal.
  Node* parse_list();
  bool parse_redirect(Redirect*** tail);
  bool parse_trailing_redirects(Node* node);
  bool at_list_end();
  // Takes the reserved word, or refuses what stands there.
  bool expect_word(const char* reserved);
  bool is_reserved(const char* reserved);
  Node* new_node(NodeKind kind, long line, off_t offset);
  // Counts a part of the tree against its limit.
  bool count_part();

  // Refuses with kind at line, the construct read at offset; gives false.
  bool fail(RefusalKind kind, long line, off_t offset);
  // Notes a compound command's start at the next depth, within the nesting limit.
  bool open_compound(long line, off_t offset);
  // Refuses what stands at at: the unfinished command at the script's end, else the line.
  bool syntax_error(const Lexeme& at);

  Arena* arena_;
  ScriptText* text_ = nullptr;
  Lexeme peeked_;
  bool has_peeked_ = false;
  Refusal refusal_;
  int depth_ = 0;
  int parts_ = 0;
  // Where each compound command being read began, by depth: the one the
  // script ends inside is named.
  struct Opening {
    long line = 0;
    off_t offset = 0;
  };
  Opening openings_[MOST_NESTING + 2];
  // Here-documents whose bodies begin after the line being read.
  static constexpr int MOST_PENDING = 64;
  Redirect* pending_[MOST_PENDING] = {};
  int pending_count_ = 0;
  // The text of the part being gathered.
  char buffer_[MOST_WORD_BYTES];
  std::size_t buffer_size_ = 0;
  bool buffer_quoted_ = false;
  bool quoted_empty_ = false;  // '' or "" was met: the part exists even when empty
};

}  // namespace peelarc::noshell

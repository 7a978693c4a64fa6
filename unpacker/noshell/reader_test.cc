/*
 * Feeds small scripts to the reader and compares the trees, here-document bodies and refusals it
 * gives with expected ones. Each test wraps a script in a Reading, which puts it in a memory file
 * and starts a reader on it, and then calls next() until a command, the end or a refusal has been
 * seen. Trees are compared as text: shape() flattens a command list into one line, so that the
 * expected tree can stand beside its script. Bodies are known only by their offsets, so bytes()
 * cuts them out of the copy of the script that the Reading keeps.
 */
#include "unpacker/noshell/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace peelarc::noshell {
namespace {

// The script in a file of its own, as the runner holds it, read by one reader.
class Reading {
 public:
  // The whole script has to be written, since the range opened below claims its full size and a
  // shorter file would make reading fail before the end. The file position left behind by the
  // write does not matter, because ScriptText reads with pread at offsets of its own.
  explicit Reading(const std::string& script) : script_(script) {
    fd_ = ::memfd_create("script", MFD_CLOEXEC);
    EXPECT_EQ(::write(fd_, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    text_.open_range(fd_, 0, static_cast<off_t>(script.size()));
    reader_.start(text_);
  }
  // open_range() merely stores the descriptor's number, so closing it falls to this class.
  ~Reading() { ::close(fd_); }

  ReadResult next(Node** list) { return reader_.read_complete(list); }
  const Refusal& refusal() const { return reader_.refusal(); }
  // The range opened begins at offset 0 of the file, so a body's offsets index script_ directly.
  // The end is exclusive and is where the delimiter's line begins, which keeps that line out.
  std::string bytes(const BodyExtent& body) const { return script_.substr(body.start, body.end - body.start); }

 private:
  std::string script_;
  int fd_ = -1;
  Arena arena_;
  ScriptText text_;
  // Must stay declared after arena_ and text_: members are built in order of declaration and
  // destroyed in reverse, so the reader goes before the two objects it points to.
  Reader reader_{arena_};
};

// A word as its parts stand: quoted text in '', parameters as $NAME, substitutions as `...`.
std::string shape(const Word* word) {
  std::string shown;
  for (const WordPart* part = word->parts; part != nullptr; part = part->next) {
    const std::string text(part->text != nullptr ? part->text : "", part->size);
    switch (part->kind) {
      case PartKind::TEXT:
        shown += part->quoted ? "'" + text + "'" : text;
        break;
      case PartKind::PARAMETER:
        // An operator shows as (op) whichever it is, and its word is left out: "${V-d}" gives
        // "$V(op)", while ${V} and $V look the same.
        shown += std::string(part->quoted ? "\"" : "") + "$" + text + (part->op != ParameterOp::PLAIN ? "(op)" : "") +
                 (part->quoted ? "\"" : "");
        break;
      case PartKind::SUBSTITUTION:
        // The command inside is not shown, so n=$(cat f) proves that a substitution was found but
        // not what it holds.
        shown += "$(...)";
        break;
      case PartKind::BACKQUOTE:
        // This is the text as kept for a later read. Inside double quotes a \" in it has already
        // become a plain ", as the case with `echo "q"` expects.
        shown += "`" + text + "`";
        break;
    }
  }
  return shown;
}

// A command list as a line: simple commands as their words joined by blanks, compound ones by keyword.
std::string shape(const Node* list) {
  std::string shown;
  // A null list gives an empty string, which is why an if without an else ends in "| )".
  for (const Node* node = list; node != nullptr; node = node->next) {
    if (!shown.empty()) shown += "; ";
    switch (node->kind) {
      case NodeKind::SIMPLE: {
        std::string words;
        // Assignments, words and redirections are shown in this fixed order, so a redirection
        // written before a word still appears after it.
        for (const Assignment* a = node->assignments; a != nullptr; a = a->next)
          words += std::string(words.empty() ? "" : " ") + a->name + "=" + shape(a->value);
        for (const Word* w = node->words; w != nullptr; w = w->next) words += (words.empty() ? "" : " ") + shape(w);
        // The kind is printed as its enumerator's number: > f shows as 1>1:f, >> g as 1>2:g and <<
        // E as 0>5:E. Reordering RedirectKind would change the expected strings.
        for (const Redirect* r = node->redirects; r != nullptr; r = r->next)
          words += " " + std::to_string(r->fd) + ">" + std::to_string(static_cast<int>(r->kind)) + ":" + shape(r->target);
        shown += words;
        break;
      }
      case NodeKind::PIPELINE:
        // The stages hang from body as a list linked by next, so a | b shows as pipe(a; b).
        shown += "pipe(" + shape(node->body) + ")";
        break;
      case NodeKind::AND:
        shown += "and(" + shape(node->left) + ", " + shape(node->right) + ")";
        break;
      case NodeKind::OR:
        shown += "or(" + shape(node->left) + ", " + shape(node->right) + ")";
        break;
      case NodeKind::NOT:
        shown += "not(" + shape(node->body) + ")";
        break;
      case NodeKind::IF:
        // Condition, then branch and else branch, in that order. An elif is a further IF node in
        // the else branch, as in if(a | b | if(c | d | e)).
        shown += "if(" + shape(node->left) + " | " + shape(node->body) + " | " + shape(node->right) + ")";
        break;
      case NodeKind::FOR: {
        std::string words;
        for (const Word* w = node->words; w != nullptr; w = w->next) words += " " + shape(w);
        // The "in" has to be shown because an empty word list has two meanings in sh: for i runs
        // over the positional parameters, while for i in with no words runs no turn at all.
        shown += std::string("for(") + node->name + (node->has_in ? " in" : "") + words + " | " + shape(node->body) + ")";
        break;
      }
      case NodeKind::CASE: {
        shown += "case(" + shape(node->subject);
        for (const CaseItem* item = node->items; item != nullptr; item = item->next) {
          shown += " |";
          for (const Word* p = item->patterns; p != nullptr; p = p->next) shown += " " + shape(p);
          shown += ") " + shape(item->body);
        }
        shown += ")";
        break;
      }
      case NodeKind::SUBSHELL:
        // Redirections are shown for simple commands alone. The cases with ( ... ) < seq and { ...
        // } > f therefore check that such a redirection is accepted, not where it is kept.
        shown += "sub(" + shape(node->body) + ")";
        break;
      case NodeKind::GROUP:
        shown += "group(" + shape(node->body) + ")";
        break;
    }
  }
  return shown;
}

TEST(Reader, ReadsEachConstructOfTheDialectIntoItsTree) {
  struct Case {
    const char* script;
    const char* tree;
  } cases[] = {
      {"echo a  b\tc\n", "echo a b c"},
      {"echo 'x  y'\"$V\"z\\ w\n", "echo 'x  y'\"$V\"z' 'w"},
      {"echo \"a $1 ${V} ${V-d}\"\n", "echo 'a '\"$1\"' '\"$V\"' '\"$V(op)\""},
      {"X=1 Y=\"$X\" cmd arg\n", "X=1 Y=\"$X\" cmd arg"},
      {"echo a=b X=1\n", "echo a=b X=1"},
      {"a; b && c || d\n", "a; or(and(b, c), d)"},
      {"! test -f x\n", "not(test -f x)"},
      {"sed 's/^X//' << E | uudecode\nXbody\nE\n", "pipe(sed 's/^X//' 0>5:E; uudecode)"},
      {"cat > f 2>/dev/null >> g 2>&1 < h\n", "cat 1>1:f 2>1:/dev/null 1>2:g 2>3:1 0>0:h"},
      {"if a; then b; elif c; then d; else e; fi\n", "if(a | b | if(c | d | e))"},
      {"if a\nthen\n  b\nfi\n", "if(a | b | )"},
      {"for i in 1 2 'three'; do echo $i; done\n", "for(i in 1 2 'three' | echo $i)"},
      {"for i\ndo\n  :\ndone\n", "for(i | :)"},
      {"case $x in\n759) :;;\n*) echo bad >&2\nesac\n", "case($x | 759) : | *) echo bad 1>3:2)"},
      {"( read S; exit 1 ) < seq || exit 1\n", "or(sub(read S; exit 1), exit 1)"},
      {"{ echo a; echo b; } > f\n", "group(echo a; echo b)"},
      {"x=`wc -c < f`\n", "x=`wc -c < f`"},
      {"echo \"`echo \\\"q\\\"`\"\n", "echo `echo \"q\"`"},
      {"n=$(cat f)\n", "n=$(...)"},
      {"echo a # a comment\n", "echo a"},
      {"echo a \\\n  b\n", "echo a b"},
      {"echo $ $. a$\n", "echo $ $. a$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Reading reading(c.script);
    Node* list;
    // list starts without a value, so a failed read has to end the test here, before shape()
    // follows it.
    ASSERT_EQ(reading.next(&list), ReadResult::COMMAND) << reading.refusal().construct;
    EXPECT_EQ(shape(list), c.tree);
    // Each script holds a single command, so anything but END means that part of it was left out
    // of the tree.
    EXPECT_EQ(reading.next(&list), ReadResult::END);
  }
}

TEST(Reader, GivesOneCompleteCommandAtATimeSoWhatFollowsAnExitIsNeverRead) {
  Reading reading("echo first\nif true; then\n  echo second\nfi\nexit 0\n|| garbage ((( \"\n");
  Node* list;
  ASSERT_EQ(reading.next(&list), ReadResult::COMMAND);
  EXPECT_EQ(shape(list), "echo first");
  ASSERT_EQ(reading.next(&list), ReadResult::COMMAND);
  EXPECT_EQ(shape(list), "if(true | echo second | )");
  ASSERT_EQ(reading.next(&list), ReadResult::COMMAND);
  EXPECT_EQ(shape(list), "exit 0");
  // The last line begins with ||, which cannot start a command. A reader that parsed ahead would
  // have refused at an earlier call, while a caller that stops at exit never gets this far.
  EXPECT_EQ(reading.next(&list), ReadResult::REFUSED);
}

// The delimiter counts as quoted when any of it is, by quotes or by a backslash. Lines that merely
// resemble it, such as END, " E" and "E " for E, stay in the body. A script that ends before the
// delimiter still gives a command, with terminated false, and an empty delimiter ends the body at
// the first empty line.
TEST(Reader, FindsEachHereDocumentBodyAfterItsLine) {
  struct Case {
    const char* script;
    const char* body;  // of the first here-document
    bool terminated, quoted, strip_tabs, special;
    const char* after;  // the next command
  } cases[] = {
      {"cat > f << 'END'\na $x\nEND\necho next\n", "a $x\n", true, true, false, true, "echo next"},
      {"cat << END > f\nplain\nEND\necho next\n", "plain\n", true, false, false, false, "echo next"},
      {"cat <<\\E\nx\nE\necho next\n", "x\n", true, true, false, false, "echo next"},
      {"cat <<- E\n\ttabbed\n\t\tE\necho next\n", "\ttabbed\n", true, false, true, false, "echo next"},
      {"cat << '+ END ''f'\nline\n+ END f\necho next\n", "line\n", true, true, false, false, "echo next"},
      {"cat << E\nEND\n E\nE \nE\necho next\n", "END\n E\nE \n", true, false, false, false, "echo next"},
      {"cat << E\nno end line\n", "no end line\n", false, false, false, false, nullptr},
      {"cat << E\nabc", "abc", false, false, false, false, nullptr},
      {"cat << E\nx\nE", "x\n", true, false, false, false, nullptr},
      {"cat << ''\nx\n\necho next\n", "x\n", true, true, false, false, "echo next"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Reading reading(c.script);
    Node* list;
    ASSERT_EQ(reading.next(&list), ReadResult::COMMAND);
    const Redirect* here = list->redirects;
    while (here->kind != RedirectKind::HERE_DOCUMENT) here = here->next;
    // The extent holds the raw lines: with <<- the leading tabs are still there, and strip_tabs
    // records that they are to go.
    EXPECT_EQ(reading.bytes(here->body), c.body);
    EXPECT_EQ(here->body.terminated, c.terminated);
    EXPECT_EQ(here->quoted_delimiter, c.quoted);
    EXPECT_EQ(here->strip_tabs, c.strip_tabs);
    // The flag matters only for a body that is to be expanded, so it is not compared for a quoted
    // delimiter, not even in the first case, whose body holds $x.
    if (!c.quoted) {
      EXPECT_EQ(here->body.special, c.special);
    }
    if (c.after != nullptr) {
      ASSERT_EQ(reading.next(&list), ReadResult::COMMAND);
      EXPECT_EQ(shape(list), c.after);
    }
    EXPECT_EQ(reading.next(&list), ReadResult::END);
  }
}

TEST(Reader, TwoHereDocumentsOnOneLineTakeTheLinesAfterItInTurn) {
  Reading reading("cat > f << A; cat > g << B\none\nA\ntwo\nB\n");
  Node* list;
  ASSERT_EQ(reading.next(&list), ReadResult::COMMAND);
  // The first redirection of each command is the > one, so next leads to the here-document. The
  // second body starts after the line that ends the first.
  EXPECT_EQ(reading.bytes(list->redirects->next->body), "one\n");
  EXPECT_EQ(reading.bytes(list->next->redirects->next->body), "two\n");
}

TEST(Reader, DropsNulBytesAsShDoesAndNotesThemInBodies) {
  const char bytes[] = "ec\0ho a\0b\ncat > f << 'E'\nx\0y\nE\0\n";
  // Built from a pointer and a length, less one for the literal's own terminator; built from the
  // pointer alone the string would stop at the first NUL, after "ec".
  const std::string script(bytes, sizeof bytes - 1);
  Reading reading(script);
  Node* list;
  ASSERT_EQ(reading.next(&list), ReadResult::COMMAND);
  EXPECT_EQ(shape(list), "echo ab");
  ASSERT_EQ(reading.next(&list), ReadResult::COMMAND);
  // The end line is E followed by a NUL and must still match the delimiter.
  EXPECT_TRUE(list->redirects->next->body.terminated);
  EXPECT_TRUE(list->redirects->next->body.has_nul);
  EXPECT_EQ(reading.next(&list), ReadResult::END);
}

TEST(Reader, RefusesWhatLiesOutsideTheGrammarNamingTheLineAndTheConstruct) {
  struct Case {
    const char* script;
    RefusalKind kind;
    long line;
    const char* construct;
  } cases[] = {
      {"echo a\nwhile true; do :; done\n", RefusalKind::NEEDS_SHELL, 2, "while true; do :; done"},
      {"until false; do :; done\n", RefusalKind::NEEDS_SHELL, 1, "until false; do :; done"},
      {"f() { echo; }\n", RefusalKind::NEEDS_SHELL, 1, "f() { echo; }"},
      {"sleep 10 &\n", RefusalKind::NEEDS_SHELL, 1, "sleep 10 &"},
      {"echo $((1 + 2))\n", RefusalKind::NEEDS_SHELL, 1, "$((1 + 2))"},
      {"echo $$\n", RefusalKind::NEEDS_SHELL, 1, "$$"},
      {"echo ${#x}\n", RefusalKind::NEEDS_SHELL, 1, "${#x}"},
      {"echo ${x%.c}\n", RefusalKind::NEEDS_SHELL, 1, "${x%.c}"},
      {"cat <> f\n", RefusalKind::NEEDS_SHELL, 1, "<> f"},
      {"echo 3>f\n", RefusalKind::NEEDS_SHELL, 1, "3>f"},
      {"echo a\nfi\n", RefusalKind::SYNTAX, 2, "fi"},
      {"echo 'unended\n", RefusalKind::SYNTAX, 1, "'unended"},
      {"Roy Smith <roy@example>\n", RefusalKind::SYNTAX, 1, "Roy Smith <roy@example>"},
      {"echo a\nif true; then\n  echo b\n", RefusalKind::UNFINISHED, 2, "if true; then"},
      {"for i in 1 2; do\n  case $i in\n  1) echo one\n", RefusalKind::UNFINISHED, 2, "case $i in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    Reading reading(c.script);
    Node* list;
    ReadResult result;
    // Commands before the refused one are read and dropped, as with the echo a that opens some
    // scripts.
    while ((result = reading.next(&list)) == ReadResult::COMMAND) {
    }
    ASSERT_EQ(result, ReadResult::REFUSED);
    EXPECT_EQ(reading.refusal().kind, c.kind);
    EXPECT_EQ(reading.refusal().line, c.line);
    // Backquoted commands are read when they run, so their refusals come later.
    if (*c.construct != '\0') {
      EXPECT_STREQ(reading.refusal().construct, c.construct);
    }
  }
}

TEST(Reader, KeepsToItsLimitsEachWithItsOwnRefusal) {
  std::string nested;
  for (int i = 0; i <= MOST_NESTING; ++i) nested += "if true; then\n";
  nested += "echo deep\n";
  for (int i = 0; i <= MOST_NESTING; ++i) nested += "fi\n";
  std::string wide = "if true; then\n";
  // All of it stands inside one if because the limit is on the parts of a single command; on their
  // own these lines would be many small ones.
  for (int i = 0; i < MOST_TREE_PARTS / 4; ++i) wide += "echo a b\n";
  wide += "fi\n";
  std::string word = "echo '";
  // Each turn adds 100 bytes, the line feed included, so the quoted word outgrows its limit while
  // its lines stay short. A limit of 1000 would give 11 turns and 1100 bytes.
  for (std::size_t i = 0; i < MOST_WORD_BYTES / 100 + 1; ++i) word += std::string(99, 'w') + "\n";
  word += "'\n";
  const struct Case {
    std::string script;
    RefusalKind kind;
    long line;
  } cases[] = {
      {"echo ok\necho " + std::string(MOST_LINE_BYTES, 'x') + "\n", RefusalKind::LONG_LINE, 2},
      {nested, RefusalKind::DEEP_NESTING, MOST_NESTING + 1},
      {wide, RefusalKind::BIG_TREE, 0},
      {word, RefusalKind::LONG_WORD, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Reading reading(c.script);
    Node* list;
    ReadResult result;
    while ((result = reading.next(&list)) == ReadResult::COMMAND) {
    }
    ASSERT_EQ(result, ReadResult::REFUSED);
    EXPECT_EQ(reading.refusal().kind, c.kind);
    // A line of 0 in the table means that the refusal's line is not compared.
    if (c.line != 0) {
      EXPECT_EQ(reading.refusal().line, c.line);
    }
  }
  // Just inside each limit reads.
  std::string fits = "echo " + std::string(MOST_LINE_BYTES - 6, 'x') + "\n";
  Reading reading(fits);
  Node* list;
  EXPECT_EQ(reading.next(&list), ReadResult::COMMAND);
}

}  // namespace
}  // namespace peelarc::noshell

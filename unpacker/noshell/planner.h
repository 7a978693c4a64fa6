#pragma once

// The planner of --no-shell: carries out an archive's script, one
// complete command at a time as the reader gives them, against the view of
// the unpack directory, and writes down what sh would have done as a plan
// (plan.h) without touching the directory. Conditions see the view, so
// `if test -f F` sees what the plan has made so far and what earlier
// archives made. Anything outside the dialect (dialect.h) stops it with a
// refusal that names the line.

#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "unpacker/noshell/arena.h"
#include "unpacker/noshell/formats.h"
#include "unpacker/noshell/plan.h"
#include "unpacker/noshell/reader.h"
#include "unpacker/noshell/refusal.h"
#include "unpacker/noshell/scratch.h"
#include "unpacker/noshell/script_text.h"
#include "unpacker/noshell/syntax.h"
#include "unpacker/noshell/view.h"

namespace peelarc::noshell {

// What one archive is planned against.
struct PlanSettings {
  int root = -1;                       // the unpack directory, open
  Resolver resolver = Resolver::WALK;  // how paths beneath it are opened
  bool overwrite = false;              // -c: the script gets -c as $1, as "sh -s - -c" gives it
  mode_t umask = 022;                  // what sh would create files under
  std::time_t now = 0;                 // "now" for touch
  char* const* environment = nullptr;  // the variables sh would start with
};

class Planner {
 public:
  Planner();
  Planner(const Planner&) = delete;
  Planner& operator=(const Planner&) = delete;

  // Makes the scratch file in dir; gives false with errno set.
  bool prepare(const char* scratch_dir);

  // Reads and plans the whole script in text. Gives true with *plan
  // filled, or false with refusal() telling why.
  bool plan(ScriptText& text, const PlanSettings& settings, Plan* plan);

  const Refusal& refusal() const { return refusal_; }
  Scratch& scratch() { return scratch_; }

 private:
  enum class Flow { NEXT, EXIT, REFUSED };

  // Where a command's output goes.
  enum class SinkKind { OUTPUT, ERROR, DISCARD, FILE, CAPTURE, PIPE };
  struct OpenFile {
    std::string path;
    long line = 0;
    std::size_t step = 0;  // the step that made or emptied it when it was opened
    std::vector<Extent> extents;
  };
  struct Sink {
    SinkKind kind = SinkKind::OUTPUT;
    OpenFile* file = nullptr;               // FILE
    std::string* capture = nullptr;         // CAPTURE
    std::vector<Extent>* pipe = nullptr;    // PIPE
  };

  // Where a command's input comes from; commands that share it read on
  // from where the last one stopped.
  enum class SourceKind { SCRIPT, EMPTY, HERE_DOCUMENT, CONTENT, TEXT };
  struct Source {
    SourceKind kind = SourceKind::SCRIPT;
    const Redirect* here_document = nullptr;  // a body read as it stands
    std::vector<Piece> pieces;                // CONTENT
    std::string text;                         // TEXT
    off_t position = 0;
  };

  struct Io {
    Sink out;
    Sink err;
    Source* in = nullptr;
  };

  // The words of one command once expanded.
  using Fields = std::vector<std::string>;

  // How a word is expanded.
  enum class Expansion {
    FIELDS,   // split and matched against the view: the words of a command
    PLAIN,    // one string: assignments, redirection targets, case subjects
    PATTERN,  // one pattern with its quoted bytes escaped: case patterns
  };

  // A line of a source, read through a fixed buffer.
  struct LineReader {
    Source* source = nullptr;
    char buffer[64 * 1024];
    std::size_t start = 0, end = 0;
    bool at_end = false;
    bool failed = false;
  };

  // Where a path leads in the view.
  enum class Resolved { ENTRY, NULL_DEVICE, FAILED, REFUSED };

  struct Variable {
    std::string value;
    bool set = true;
    bool exported = false;
  };

  // What a subshell puts back when it ends.
  struct SubshellMark {
    std::size_t undo_size;
    std::vector<std::string> positional;
    std::string cwd;
    mode_t umask;
  };
  struct Undo {
    std::string name;
    bool had;
    Variable old;
  };

  using Builtin = Flow (Planner::*)(Fields& args, Io& io, const Node* node);
  struct Command {
    const char* name;
    Builtin run;
    bool found_on_path;  // a program sh looks for on PATH, not one of its builtins
  };
  static const Command COMMANDS[];
  static const Command* find_command(const std::string& name);

  // ---- planner.cc: the script, lists and commands. Each gives NEXT, EXIT
  // where an exit ends the script (or the subshell), or REFUSED with
  // refusal_ filled in.

  // Plans each command of list in turn.
  Flow run_list(Node* list, Io& io);
  // Plans one command of any kind.
  Flow run_node(Node* node, Io& io);
  // Plans a simple command: its words expanded, its redirections opened,
  // the command found among COMMANDS or refused.
  Flow run_simple(Node* node, Io& io);
  // Plans a pipe into uudecode, each side as in a subshell.
  Flow run_pipeline(Node* node, Io& io);
  // Plans if, for, case, ( ) and { } with their redirections.
  Flow run_compound(Node* node, Io& io);
  Flow run_for(Node* node, Io& io);
  Flow run_case(Node* node, Io& io);
  // Plans list with the variables, parameters, directory and umask put back after.
  Flow run_subshell(Node* list, Io& io);
  // Plans a command substitution, giving what it printed without its last line feeds.
  Flow run_substitution(WordPart* part, Io& io, std::string* output);
  // Marks where a subshell begins, and puts back what it changed.
  void enter_subshell();
  void leave_subshell();
  // Whether a relative entry of PATH holds an executable of that name in the view.
  bool shadowed_on_path(const std::string& name);

  // Redirections: each file is made or emptied when opened, its bytes
  // planned when the command ends.
  enum class Opened { DONE, FAILED, REFUSED };
  using OpenFiles = std::vector<std::unique_ptr<OpenFile>>;
  using Sources = std::vector<std::unique_ptr<Source>>;
  // Applies redirects to io, keeping what it opens in files and sources.
  Opened open_redirects(Redirect* redirects, Io& io, OpenFiles& files, Sources& sources);
  // Plans what each file opened was given.
  Flow close_files(OpenFiles& files);
  // Turns a here-document whose body must be changed (tabs stripped, NULs
  // dropped, expanded) into the scratch file's bytes.
  bool materialize_here_document(Source& source);

  // Output and input. The bool ones give false on a refusal.

  // Sends bytes where sink says: a PRINT step, a file's bytes, a capture, a pipe, nowhere.
  bool emit(const Sink& sink, const char* bytes, std::size_t size);
  bool emit_text(const Sink& sink, const std::string& text) { return emit(sink, text.data(), text.size()); }
  // Appends bytes to the scratch file and their place to extents, within the output limit.
  bool append_scratch(const char* bytes, std::size_t size, std::vector<Extent>* extents);
  // Plans what sh would report, where the command's error output goes.
  bool complain(const Io& io, long line, const std::string& message);
  bool complain_errno(const Io& io, long line, const std::string& command, const std::string& object, int errnum);
  // Reads on from where source stands; gives the count, 0 at its end, -1 on a failed read.
  ssize_t read_source(Source& source, char* to, std::size_t size);
  // Reads size bytes at offset within piece.
  bool read_piece(const Piece& piece, off_t offset, char* to, std::size_t size);
  // Starts reading source a line at a time.
  void start_lines(LineReader& reader, Source& source);
  // Gives the next line (its line feed kept, if it has one) or false at the end.
  bool next_line(LineReader& reader, Text* line);
  // Gives back to source what reader read ahead and did not hand out.
  void finish_lines(LineReader& reader);
  // Makes source read entry's bytes from their start.
  bool content_source(const Entry& entry, Source* source);
  // Adds extents, runs of the scratch file, to the end of pieces.
  static void add_pieces(const std::vector<Extent>& extents, std::vector<Piece>* pieces);

  // ---- expansion.cc: words

  // Expands word as mode says, adding its fields.
  Flow expand_word(Word* word, Expansion mode, Fields* fields, Io& io);
  // Expands a command's words into its fields.
  Flow expand_words(Word* words, Fields* fields, Io& io);
  // Expands word into one string.
  Flow expand_plain(Word* word, std::string* text, Io& io);
  // The value of a parameter part; gives whether it is set.
  bool value_of(const WordPart* part, std::string* value);
  // The value of a parameter part, its -, =, + word applied.
  Flow parameter(WordPart* part, std::string* value, bool* is_set, Io& io);
  // Adds the names in the view that pattern matches, or text where none does.
  Flow glob(const std::string& pattern, const std::string& text, Fields* fields, long line);
  // Sets a variable within the limits; gives false on a refusal.
  bool set_variable(const std::string& name, const std::string& value, long line);
  bool unset_variable(const std::string& name);
  // The variable of that name, or null.
  const Variable* variable(const std::string& name) const;
  // IFS, or blank, tab and line feed where it is unset.
  std::string field_separators() const;

  // Where word leads from the current directory: the normalized path and its
  // entry, /dev/null, an errno where sh would fail, or a refusal.
  Resolved resolve(const std::string& word, long line, std::string* path, Entry** entry, int* error);
  // EACCES where the user peelarc runs as may not write the file at path
  // (or make and remove names in the directory), else 0.
  int write_denied(const std::string& path, const Entry& entry);
  // EACCES where the user may not make or remove the name path in its directory, else 0.
  int name_denied(const std::string& path);

  // ---- commands.cc: the dialect's commands, as dialect.h lists them.
  // Each takes the command's fields, where its bytes go and come from, and
  // its node, and sets status_.
  Flow run_colon(Fields& args, Io& io, const Node* node);
  Flow run_false(Fields& args, Io& io, const Node* node);
  Flow run_exit(Fields& args, Io& io, const Node* node);
  Flow run_echo(Fields& args, Io& io, const Node* node);
  Flow run_printf(Fields& args, Io& io, const Node* node);
  Flow run_test(Fields& args, Io& io, const Node* node);
  Flow run_cd(Fields& args, Io& io, const Node* node);
  Flow run_export(Fields& args, Io& io, const Node* node);
  Flow run_unset(Fields& args, Io& io, const Node* node);
  Flow run_set(Fields& args, Io& io, const Node* node);
  Flow run_shift(Fields& args, Io& io, const Node* node);
  Flow run_read(Fields& args, Io& io, const Node* node);
  Flow run_umask(Fields& args, Io& io, const Node* node);
  Flow run_cat(Fields& args, Io& io, const Node* node);
  Flow run_sed(Fields& args, Io& io, const Node* node);
  Flow run_mkdir(Fields& args, Io& io, const Node* node);
  Flow run_rm(Fields& args, Io& io, const Node* node);
  Flow run_cp(Fields& args, Io& io, const Node* node);
  Flow run_mv(Fields& args, Io& io, const Node* node);
  Flow run_chmod(Fields& args, Io& io, const Node* node);
  Flow run_touch(Fields& args, Io& io, const Node* node);
  Flow run_wc(Fields& args, Io& io, const Node* node);
  Flow run_md5sum(Fields& args, Io& io, const Node* node);
  Flow run_sum(Fields& args, Io& io, const Node* node);
  Flow run_uudecode(Fields& args, Io& io, const Node* node);
  // The input a command names (a file, or - for standard input): *use is
  // where to read, source filled in for a file.
  enum class Input { OPEN, FAILED, REFUSED };
  Input open_input(const std::string& name, const Io& io, const Node* node, const std::string& command, Source* source,
                   Source** use);
  // cp's and mv's last operand, resolved once, and whether the sources go
  // into it as a directory.
  struct Target {
    std::string word;
    std::string path;
    Entry* entry = nullptr;
    int error = 0;
    Resolved resolved = Resolved::FAILED;
    bool into = false;
  };
  // Where one source of cp or mv lands: word as sh names it in messages.
  struct Destination {
    std::string word;
    std::string path;
    Entry* entry = nullptr;
    int error = 0;
  };
  // cp's and mv's operands (-f and -- taken): the sources in names and the
  // target. DONE to go on; FAILED where sh fails before any source, with
  // status_ set; REFUSED on a refusal.
  Opened take_target(Fields& args, Io& io, const Node* node, const std::string& command,
                     std::vector<std::string>* names, Target* target);
  // Where the source name (at source_path) lands under target; error as sh
  // fails on a directory there or the source itself. Gives false on a refusal.
  bool land(const Target& target, const std::string& name, const std::string& source_path, long line,
            Destination* destination);
  // Where echo and printf send what they format: the command's output, and
  // what they cannot take as sh reports it, "command: object: reason".
  struct FormatContext {
    Planner* planner;
    Io* io;
    long line;
    const char* command;
  };
  static FormatSink format_sink(FormatContext* context);
  // Plans path made or emptied and given extents' bytes (mode, if it is made).
  Flow write_file(const std::string& path, const std::vector<Extent>& extents, mode_t mode, long line);
  // Plans path's permission bits set to mode.
  Flow set_mode(const std::string& path, mode_t mode, long line);
  // Adds step to the plan, within the step limit.
  Flow plan_step(const Step& step);
  // Sends everything source holds to sink.
  Flow stream_into(Source& source, const Sink& sink);

  // Refusals, with the construct read where the command stands.
  Flow refuse_at(RefusalKind kind, long line, off_t offset);
  Flow refuse_with(RefusalKind kind, long line, const std::string& shown);
  Flow refuse_node(RefusalKind kind, const Node* node) { return refuse_at(kind, node->line, node->offset); }

  // ---- the archive's state
  const PlanSettings* settings_ = nullptr;
  Plan* plan_ = nullptr;
  Arena tree_arena_;
  Arena body_arena_;
  Reader reader_;
  ScriptText* text_ = nullptr;
  ScriptText memory_text_;
  // The text the running command was read from, when it is not the script (a backquoted command).
  const char* command_text_ = nullptr;
  std::size_t command_text_size_ = 0;
  View view_;
  Scratch scratch_;
  Refusal refusal_;
  std::map<std::string, Variable> variables_;
  int environment_count_ = 0;
  std::vector<std::string> positional_;
  std::string cwd_;  // "" for the unpack directory itself
  mode_t umask_ = 022;
  int status_ = 0;
  long current_line_ = 0;  // of the command being planned
  int substitution_status_ = -1;  // the last command substitution's, while a command's words are expanded
  long commands_run_ = 0;
  int substitution_depth_ = 0;
  std::vector<SubshellMark> subshells_;
  std::vector<Undo> undo_;
  std::vector<std::set<std::string>> undo_names_;
  int original_fd_ = -1;  // the file as it was that original pieces were last read from
  std::string original_path_;
};

}  // namespace peelarc::noshell

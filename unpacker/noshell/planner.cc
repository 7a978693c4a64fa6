// The planner's run of a script: complete commands in turn, lists,
// compound commands, redirections, and the plumbing of output and input
// through the scratch file.
#include "unpacker/noshell/planner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unpacker/noshell/dialect.h"
#include "unpacker/program.h"

namespace peelarc::noshell {
namespace {

// A message with one text put in, as the catalogue words it.
std::string formatted(const char* format, const std::string& text) {
  // A result longer than the buffer is cut by snprintf, not written past its end. The format must
  // take exactly one string.
  char message[MOST_PATH_BYTES + 256];
  std::snprintf(message, sizeof message, format, text.c_str());
  return message;
}

}  // namespace

// The reader builds its trees in tree_arena_, so resetting that arena ends the life of each tree
// it has handed out from there.
Planner::Planner() : reader_(tree_arena_) {}

// Must succeed before plan() is called, which resets and fills this scratch file.
bool Planner::prepare(const char* scratch_dir) { return scratch_.open(scratch_dir); }

// Runs the script in imagination: commands change view_, the variables and the status, and what
// they would do to the directory becomes steps in plan. Gives true when the script ended or
// exited, or false with refusal_ set; the plan may then hold the steps of the commands before the
// refused one and must not be applied. One Planner can plan many archives in turn, so state left
// by the last run is reset here.
bool Planner::plan(ScriptText& text, const PlanSettings& settings, Plan* plan) {
  settings_ = &settings;
  plan_ = plan;
  text_ = &text;
  plan->clear();
  // The limit grows with the size of the archive, and append_scratch holds each write to it. It is
  // set after clear(), which does not touch it.
  plan->most_written = WRITTEN_PER_ARCHIVE_BYTE * static_cast<long long>(text.size()) + WRITTEN_ALLOWANCE;
  refusal_ = Refusal();
  view_.reset(settings.root, settings.resolver);
  if (!scratch_.reset()) {
    refusal_.errnum = errno;
    refuse(refusal_, RefusalKind::UNREADABLE, 1, "", 0);
    return false;
  }
  variables_.clear();
  // An entry without "=" or whose name is_name rejects cannot become a variable and is skipped.
  // "HOME=/x=y" splits at the first "=", giving HOME the value "/x=y". When a name comes twice,
  // the later value stays.
  for (char* const* entry = settings.environment; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr || !Reader::is_name(*entry, static_cast<std::size_t>(equals - *entry))) continue;
    Variable& variable = variables_[std::string(*entry, static_cast<std::size_t>(equals - *entry))];
    variable.value = equals + 1;
    variable.exported = true;
  }
  // Taken before the script has set anything, so it counts the distinct names that came from the
  // environment.
  environment_count_ = static_cast<int>(variables_.size());
  positional_.clear();
  // The script then sees -c as $1, as if it had been run with that argument.
  if (settings.overwrite) positional_.push_back("-c");
  cwd_.clear();
  umask_ = settings.umask;
  status_ = 0;
  commands_run_ = 0;
  substitution_depth_ = 0;
  subshells_.clear();
  undo_.clear();
  undo_names_.clear();
  // While this is null, refuse_at takes its offsets as places in the script file.
  command_text_ = nullptr;
  // A refused run returns without closing this descriptor, so the next run does it. The path is
  // forgotten too, or read_piece could take the file of another archive for the one it wants.
  if (original_fd_ >= 0) ::close(original_fd_);
  original_fd_ = -1;
  original_path_.clear();

  reader_.start(text);
  // The script is the standard input of top-level commands; read_source gives no bytes for a
  // default Source of kind SCRIPT.
  Source script;
  Io io;
  io.out.kind = SinkKind::OUTPUT;
  io.err.kind = SinkKind::ERROR;
  io.in = &script;
  // Reads and runs one complete command at a time. Text after an exit is therefore not even
  // parsed, and cannot cause a refusal.
  for (;;) {
    // Frees the tree of the command before. No pointer to a Node, Word or Redirect may be kept
    // from one round to the next.
    tree_arena_.reset();
    Node* list;
    const ReadResult read = reader_.read_complete(&list);
    if (read == ReadResult::END) break;
    if (read == ReadResult::REFUSED) {
      refusal_ = reader_.refusal();
      return false;
    }
    const Flow flow = run_list(list, io);
    if (flow == Flow::REFUSED) return false;
    if (flow == Flow::EXIT) break;
  }
  if (original_fd_ >= 0) ::close(original_fd_);
  original_fd_ = -1;
  // Bytes still held back must reach the scratch file before the plan is handed over, since its
  // extents are just offsets into that file.
  if (!scratch_.flush()) {
    refusal_.errnum = errno;
    refuse(refusal_, RefusalKind::UNREADABLE, text.line(), "", 0);
    return false;
  }
  return true;
}

// ---- refusals

Planner::Flow Planner::refuse_at(RefusalKind kind, long line, off_t offset) {
  // Shows the text at offset, from whichever text the offset counts in: command_text_ while a
  // backquoted command or a here-document line is being worked on, else the script. An offset
  // outside command_text_, or a failed read, leaves the shown text empty and still refuses.
  char shown[CONSTRUCT_SHOWN + 1];
  std::size_t size = 0;
  if (command_text_ != nullptr) {
    if (offset >= 0 && static_cast<std::size_t>(offset) < command_text_size_) {
      size = command_text_size_ - static_cast<std::size_t>(offset);
      if (size > sizeof shown) size = sizeof shown;
      std::memcpy(shown, command_text_ + offset, size);
    }
  } else {
    const ssize_t got = text_->read_at(offset, shown, sizeof shown);
    size = got > 0 ? static_cast<std::size_t>(got) : 0;
  }
  refuse(refusal_, kind, line, shown, size);
  return Flow::REFUSED;
}

Planner::Flow Planner::refuse_with(RefusalKind kind, long line, const std::string& shown) {
  refuse(refusal_, kind, line, shown.data(), shown.size());
  return Flow::REFUSED;
}

// ---- lists and commands

Planner::Flow Planner::run_list(Node* list, Io& io) {
  // Anything but NEXT ends the list at once: EXIT passes up to the nearest subshell or to plan(),
  // and REFUSED passes all the way up.
  for (Node* node = list; node != nullptr; node = node->next) {
    const Flow flow = run_node(node, io);
    if (flow != Flow::NEXT) return flow;
  }
  return Flow::NEXT;
}

Planner::Flow Planner::run_node(Node* node, Io& io) {
  switch (node->kind) {
    case NodeKind::SIMPLE:
      return run_simple(node, io);
    case NodeKind::PIPELINE:
      return run_pipeline(node, io);
    case NodeKind::AND:
    case NodeKind::OR: {
      const Flow flow = run_node(node->left, io);
      if (flow != Flow::NEXT) return flow;
      // True for AND after status 0 and for OR after any other status. In "false || x", both sides
      // of the comparison are false, so they are equal and x runs; in "false && x", they differ,
      // and status 1 stays as the result.
      if ((status_ == 0) == (node->kind == NodeKind::AND)) return run_node(node->right, io);
      return Flow::NEXT;
    }
    case NodeKind::NOT: {
      const Flow flow = run_node(node->body, io);
      status_ = status_ == 0 ? 1 : 0;
      return flow;
    }
    default:
      return run_compound(node, io);
  }
}

// Says whether a search of PATH would meet an executable of that name in the unpack tree. For
// "/bin::sub", the entry "/bin" is passed over, the empty one is looked up as "./name" and the
// last as "sub/name". A trailing colon also counts as an empty entry. With PATH unset there is
// nothing to search.
bool Planner::shadowed_on_path(const std::string& name) {
  const Variable* path = variable("PATH");
  if (path == nullptr || !path->set) return false;
  const std::string& value = path->value;
  std::size_t from = 0;
  for (;;) {
    const std::size_t colon = value.find(':', from);
    const std::string entry = value.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    // An empty or relative entry is a directory the archive may have filled.
    if (entry.empty() || entry[0] != '/') {
      std::string path_in_tree;
      Entry* found;
      int error;
      const std::string candidate = (entry.empty() ? std::string(".") : entry) + "/" + name;
      // A lookup that would refuse (a link, a way out) is no program of the archive's.
      const Refusal kept = refusal_;
      const Resolved resolved = resolve(candidate, 0, &path_in_tree, &found, &error);
      refusal_ = kept;
      if (resolved == Resolved::ENTRY && found->type == EntryType::FILE && (found->mode & 0111) != 0) return true;
    }
    if (colon == std::string::npos) return false;
    from = colon + 1;
  }
}

// Works in the order words, assignments, redirections, command, closing of files, restoring of
// variables. Words are expanded first, so in "A=1 echo $A" the $A still sees the old value.
Planner::Flow Planner::run_simple(Node* node, Io& io) {
  current_line_ = node->line;
  // Counts commands run, not commands written, so a short script with nested loops is bounded too.
  if (++commands_run_ > MOST_COMMANDS_RUN) return refuse_node(RefusalKind::MANY_COMMANDS, node);
  Fields fields;
  // -1 stands for no command substitution so far; run_substitution replaces it with a real status.
  substitution_status_ = -1;
  Flow flow = expand_words(node->words, &fields, io);
  if (flow != Flow::NEXT) return flow;
  OpenFiles files;
  Sources sources;
  // Tested after expansion, so a line whose words all expand to nothing takes this way as well.
  if (fields.empty()) {
    // Assignments and redirections alone: the variables stay set, the files are made.
    for (Assignment* assignment = node->assignments; assignment != nullptr; assignment = assignment->next) {
      std::string value;
      flow = expand_plain(assignment->value, &value, io);
      if (flow != Flow::NEXT) return flow;
      if (!set_variable(assignment->name, value, node->line)) return Flow::REFUSED;
    }
    // The status of an assignment such as x=`false` is that of its last substitution, and 0 if it
    // had none. It is saved here because redirection targets may run substitutions of their own.
    const int status = substitution_status_ >= 0 ? substitution_status_ : 0;
    Io redirected = io;
    const Opened opened = open_redirects(node->redirects, redirected, files, sources);
    if (opened == Opened::REFUSED) return Flow::REFUSED;
    flow = close_files(files);
    status_ = opened == Opened::FAILED ? 2 : status;
    return flow;
  }
  const Command* command = find_command(fields[0]);
  // What find_command does not know would need a real program, so the whole archive is refused
  // instead of the command being skipped.
  if (command == nullptr) return refuse_node(RefusalKind::NEEDS_SHELL, node);
  if (command->found_on_path && shadowed_on_path(fields[0])) return refuse_node(RefusalKind::NEEDS_SHELL, node);
  // Assignments before a command hold for that command alone.
  struct Kept {
    std::string name;
    bool had;
    Variable old;
  };
  std::vector<Kept> kept;
  for (Assignment* assignment = node->assignments; assignment != nullptr; assignment = assignment->next) {
    std::string value;
    flow = expand_plain(assignment->value, &value, io);
    if (flow != Flow::NEXT) return flow;
    const Variable* old = variable(assignment->name);
    // Copies the old variable before set_variable can overwrite it, and notes whether there was
    // one, so that an unset name can be erased again rather than left empty.
    kept.push_back({assignment->name, old != nullptr, old != nullptr ? *old : Variable()});
    if (!set_variable(assignment->name, value, node->line)) return Flow::REFUSED;
  }
  // The redirections go into a copy, so the caller's streams are untouched when the command ends.
  Io redirected = io;
  const Opened opened = open_redirects(node->redirects, redirected, files, sources);
  if (opened == Opened::REFUSED) return Flow::REFUSED;
  if (opened == Opened::DONE) {
    flow = (this->*(command->run))(fields, redirected, node);
  } else {
    status_ = 2;
    flow = Flow::NEXT;
  }
  // Closing comes after the command has run, so the bytes it wrote into redirected files are
  // planned after its own steps.
  if (flow != Flow::REFUSED && close_files(files) == Flow::REFUSED) return Flow::REFUSED;
  // Newest first, for names given twice. In "A=1 A=2 cmd", with A at 0 before, kept holds 0 and
  // then 1; going backwards sets A to 1 and finally to 0. The other order would leave 1.
  for (auto at = kept.rbegin(); at != kept.rend(); ++at) {
    if (at->had)
      variables_[at->name] = at->old;
    else
      variables_.erase(at->name);
  }
  return flow;
}

// Runs the stages one after another, not side by side: the full output of one lies in the scratch
// file before the next starts to read. Those bytes count towards the archive's limit like others.
// The status is that of the last stage.
Planner::Flow Planner::run_pipeline(Node* node, Io& io) {
  // Only a pipe into uudecode is in the dialect; each side runs as in a subshell.
  Node* last = node->body;
  while (last->next != nullptr) last = last->next;
  // The last stage must be a simple command whose first word is the one unquoted text uudecode. A
  // variable or a quoted 'uudecode' in its place is refused.
  const WordPart* name = last->kind == NodeKind::SIMPLE && last->words != nullptr ? last->words->parts : nullptr;
  if (name == nullptr || name->next != nullptr || name->kind != PartKind::TEXT || name->quoted ||
      std::string(name->text, name->size) != "uudecode")
    return refuse_node(RefusalKind::NEEDS_SHELL, last);
  // Owns the sources between the stages. in points into them, and because each is held by a
  // unique_ptr, that pointer stays good when the vector grows.
  Sources between;
  Source* in = io.in;
  for (Node* stage = node->body; stage != nullptr; stage = stage->next) {
    Io side = io;
    side.in = in;
    std::vector<Extent> bytes;
    if (stage != last) {
      side.out.kind = SinkKind::PIPE;
      side.out.pipe = &bytes;
    }
    enter_subshell();
    const Flow flow = run_node(stage, side);
    leave_subshell();
    // An EXIT is dropped here on purpose: each side is a subshell, so exit ends that side alone
    // and the next one still runs.
    if (flow == Flow::REFUSED) return flow;
    if (stage == last) break;
    auto next = std::make_unique<Source>();
    next->kind = SourceKind::CONTENT;
    // Copies the extents, because bytes ends with this round of the loop.
    add_pieces(bytes, &next->pieces);
    in = next.get();
    between.push_back(std::move(next));
  }
  return Flow::NEXT;
}

// Redirections are opened once for the whole command, so in a loop with "> f" the file is emptied
// once and gathers the output of every round. If one cannot be opened, the body is skipped with
// status 2.
Planner::Flow Planner::run_compound(Node* node, Io& io) {
  OpenFiles files;
  Sources sources;
  Io inner = io;
  const Opened opened = open_redirects(node->redirects, inner, files, sources);
  if (opened == Opened::REFUSED) return Flow::REFUSED;
  Flow flow = Flow::NEXT;
  if (opened == Opened::FAILED) {
    status_ = 2;
  } else {
    switch (node->kind) {
      case NodeKind::IF:
        flow = run_list(node->left, inner);
        // Leaves the switch, not the function, so the files are still closed when the condition
        // exits.
        if (flow != Flow::NEXT) break;
        if (status_ == 0)
          flow = run_list(node->body, inner);
        else if (node->right != nullptr)
          flow = run_list(node->right, inner);
        else
          status_ = 0;
        break;
      case NodeKind::FOR:
        flow = run_for(node, inner);
        break;
      case NodeKind::CASE:
        flow = run_case(node, inner);
        break;
      case NodeKind::SUBSHELL:
        flow = run_subshell(node->body, inner);
        break;
      default:
        flow = run_list(node->body, inner);
        break;
    }
  }
  if (flow != Flow::REFUSED && close_files(files) == Flow::REFUSED) return Flow::REFUSED;
  return flow;
}

// Sets the variable in the current scope and runs the body once a word. Without "in" the words are
// the positional parameters, copied first so that a change to them in the body does not disturb
// the loop.
Planner::Flow Planner::run_for(Node* node, Io& io) {
  Fields words;
  if (node->has_in) {
    for (Word* word = node->words; word != nullptr; word = word->next)
      for (const WordPart* part = word->parts; part != nullptr; part = part->next)
        if (part->kind == PartKind::SUBSTITUTION || part->kind == PartKind::BACKQUOTE)
          return refuse_at(RefusalKind::OUTPUT_LOOP, node->line, node->offset);
    const Flow flow = expand_words(node->words, &words, io);
    if (flow != Flow::NEXT) return flow;
  } else {
    words = positional_;
  }
  // Remains the result when there are no words and the body does not run.
  status_ = 0;
  for (const std::string& word : words) {
    if (!set_variable(node->name, word, node->line)) return Flow::REFUSED;
    const Flow flow = run_list(node->body, io);
    if (flow != Flow::NEXT) return flow;
  }
  return Flow::NEXT;
}

// Tries patterns in order and runs the body of the first match. Each pattern is expanded when its
// turn comes, so a substitution in one after the match does not run.
Planner::Flow Planner::run_case(Node* node, Io& io) {
  std::string subject;
  Flow flow = expand_plain(node->subject, &subject, io);
  if (flow != Flow::NEXT) return flow;
  for (CaseItem* item = node->items; item != nullptr; item = item->next) {
    for (Word* pattern = item->patterns; pattern != nullptr; pattern = pattern->next) {
      Fields expanded;
      flow = expand_word(pattern, Expansion::PATTERN, &expanded, io);
      if (flow != Flow::NEXT) return flow;
      // Flags of 0 let "*" match slashes and leading dots, as case does in sh: "*.c" matches
      // "src/a.c". A pattern that expanded to no field matches the empty subject.
      if (::fnmatch(expanded.empty() ? "" : expanded[0].c_str(), subject.c_str(), 0) != 0) continue;
      // Gives a matched item with an empty body the status 0, whatever command ran before.
      status_ = 0;
      return run_list(item->body, io);
    }
  }
  status_ = 0;
  return Flow::NEXT;
}

// Marks what a subshell must give back: the length of the undo log, the positional parameters, the
// directory and the umask. view_ and the plan are not marked, since files a subshell changes stay
// changed. Each call needs its leave_subshell(), in nested order.
void Planner::enter_subshell() {
  subshells_.push_back({undo_.size(), positional_, cwd_, umask_});
  undo_names_.emplace_back();
}

void Planner::leave_subshell() {
  const SubshellMark& mark = subshells_.back();
  // Takes the undo log back to its mark, newest entry first, so a name logged twice ends with its
  // oldest value.
  while (undo_.size() > mark.undo_size) {
    Undo& undo = undo_.back();
    if (undo.had)
      variables_[undo.name] = undo.old;
    else
      variables_.erase(undo.name);
    undo_.pop_back();
  }
  positional_ = mark.positional;
  cwd_ = mark.cwd;
  umask_ = mark.umask;
  // mark refers to this element, so it goes after the last use of mark.
  subshells_.pop_back();
  undo_names_.pop_back();
}

Planner::Flow Planner::run_subshell(Node* list, Io& io) {
  enter_subshell();
  const Flow flow = run_list(list, io);
  leave_subshell();
  // An exit ends the subshell and no more; status_ keeps the value it exited with.
  return flow == Flow::EXIT ? Flow::NEXT : flow;
}

// Runs the command of part in a subshell, with its output going to a string, and gives that string
// without its trailing newlines: "a\n\n" becomes "a". Error output and input remain those of io.
Planner::Flow Planner::run_substitution(WordPart* part, Io& io, std::string* output) {
  if (++substitution_depth_ > MOST_NESTING) return refuse_with(RefusalKind::DEEP_NESTING, part->line, "");
  // Backquoted text is parsed when it first runs. The tree is kept in part, so a loop that comes
  // here again does not parse it a second time.
  if (part->kind == PartKind::BACKQUOTE && !part->read) {
    memory_text_.open_memory(part->text, part->size, part->line);
    Node* tree;
    if (reader_.read_whole(memory_text_, &tree) == ReadResult::REFUSED) {
      refusal_ = reader_.refusal();
      return Flow::REFUSED;
    }
    part->command = tree;
    part->read = true;
  }
  std::string captured;
  Io inner = io;
  inner.out.kind = SinkKind::CAPTURE;
  inner.out.capture = &captured;
  const char* outer_text = command_text_;
  const std::size_t outer_size = command_text_size_;
  // Offsets in the tree of a backquoted command count from the start of its own text, so refuse_at
  // must look there. The outer text is put back after the run, which makes nesting work.
  if (part->kind == PartKind::BACKQUOTE) {
    command_text_ = part->text;
    command_text_size_ = part->size;
  }
  // An empty command leaves this 0 as its status.
  status_ = 0;
  const Flow flow = run_subshell(part->command, inner);
  command_text_ = outer_text;
  command_text_size_ = outer_size;
  --substitution_depth_;
  if (flow != Flow::NEXT) return flow;
  substitution_status_ = status_;
  while (!captured.empty() && captured.back() == '\n') captured.pop_back();
  *output = std::move(captured);
  return Flow::NEXT;
}

// ---- redirections

Planner::Opened Planner::open_redirects(Redirect* redirects, Io& io, OpenFiles& files, Sources& sources) {
  for (Redirect* redirect = redirects; redirect != nullptr; redirect = redirect->next) {
    const long line = redirect->line;
    if (redirect->kind == RedirectKind::DUPLICATE_INPUT) {
      refuse_at(RefusalKind::NEEDS_SHELL, line, redirect->offset);
      return Opened::REFUSED;
    }
    if (redirect->kind == RedirectKind::HERE_DOCUMENT) {
      if (redirect->fd != 0) {
        refuse_at(RefusalKind::NEEDS_SHELL, line, redirect->offset);
        return Opened::REFUSED;
      }
      auto source = std::make_unique<Source>();
      source->kind = SourceKind::HERE_DOCUMENT;
      source->here_document = redirect;
      // A body that needs no expansion, no tab stripping and no removal of NULs stays where it is
      // and is read straight from the script. Others are rewritten into the scratch file first.
      if ((!redirect->quoted_delimiter || redirect->strip_tabs || redirect->body.has_nul) &&
          !materialize_here_document(*source))
        return Opened::REFUSED;
      io.in = source.get();
      sources.push_back(std::move(source));
      continue;
    }
    std::string target;
    if (expand_plain(redirect->target, &target, io) != Flow::NEXT) return Opened::REFUSED;
    if (redirect->kind == RedirectKind::DUPLICATE_OUTPUT) {
      const bool to_output = target == "1", to_error = target == "2";
      if ((!to_output && !to_error) || redirect->fd == 0) {
        refuse_at(RefusalKind::NEEDS_SHELL, line, redirect->offset);
        return Opened::REFUSED;
      }
      if (redirect->fd == 1) {
        // Copies where errors go at this moment; a later redirection of one stream does not move
        // the other.
        if (to_error) io.out = io.err;
      } else if (to_output) {
        // Error output into a file or a command's output would mix peelarc's own words into it.
        if (io.out.kind != SinkKind::OUTPUT && io.out.kind != SinkKind::ERROR && io.out.kind != SinkKind::DISCARD) {
          refuse_at(RefusalKind::NEEDS_SHELL, line, redirect->offset);
          return Opened::REFUSED;
        }
        io.err = io.out;
      }
      continue;
    }
    std::string path;
    Entry* entry;
    int error = 0;
    const Resolved resolved = resolve(target, line, &path, &entry, &error);
    if (resolved == Resolved::REFUSED) return Opened::REFUSED;
    if (redirect->kind == RedirectKind::INPUT) {
      if (redirect->fd != 0) {
        refuse_at(RefusalKind::NEEDS_SHELL, line, redirect->offset);
        return Opened::REFUSED;
      }
      auto source = std::make_unique<Source>();
      if (resolved == Resolved::NULL_DEVICE) {
        source->kind = SourceKind::EMPTY;
      } else {
        // A name that is no regular file cannot be read through here; complaining uses the same
        // errno text for it as for a name that resolve could not find.
        if (resolved == Resolved::ENTRY && entry->type != EntryType::FILE)
          error = entry->type == EntryType::DIRECTORY ? EISDIR : ENOENT;
        if (error != 0) {
          // The complaint goes to io as redirected so far, so an earlier 2>/dev/null on the same
          // command silences it.
          if (!complain(io, line, formatted(_("cannot open %s"), target) + ": " + std::strerror(error)))
            return Opened::REFUSED;
          return Opened::FAILED;
        }
        content_source(*entry, source.get());
      }
      io.in = source.get();
      sources.push_back(std::move(source));
      continue;
    }
    // Output: into a file, or away to /dev/null.
    Sink* sink = redirect->fd == 1 ? &io.out : redirect->fd == 2 ? &io.err : nullptr;
    // Takes streams 1 and 2 only. Error output may go to /dev/null but not into a file, since the
    // wording of errors is peelarc's own.
    if (sink == nullptr || (redirect->fd == 2 && resolved != Resolved::NULL_DEVICE)) {
      refuse_at(RefusalKind::NEEDS_SHELL, line, redirect->offset);
      return Opened::REFUSED;
    }
    if (resolved == Resolved::NULL_DEVICE) {
      sink->kind = SinkKind::DISCARD;
      continue;
    }
    if (resolved == Resolved::ENTRY && entry->type == EntryType::DIRECTORY) error = EISDIR;
    if (error == 0)
      error = entry->type == EntryType::ABSENT ? name_denied(path) : write_denied(path, *entry);
    if (error != 0) {
      if (!complain(io, line, formatted(_("cannot create %s"), target) + ": " + std::strerror(error)))
        return Opened::REFUSED;
      return Opened::FAILED;
    }
    // Writing would change the file under its other names too. It is refused already while
    // planning, where the script's own target can be shown.
    if (entry->existed && entry->links > 1 && entry->type == EntryType::FILE) {
      refuse_with(RefusalKind::HARD_LINK, line, target);
      return Opened::REFUSED;
    }
    // The file is made, or emptied, when it is opened, before the command
    // runs, as sh does; what the command writes follows when it ends.
    auto file = std::make_unique<OpenFile>();
    file->path = path;
    file->line = line;
    Entry& changed = view_.change(path);
    // An absent file becomes one in the view, so later commands of the script see it. With umask
    // 022 its mode is 0666 & ~022 = 0644.
    if (changed.type == EntryType::ABSENT) {
      changed.type = EntryType::FILE;
      changed.mode = 0666 & ~umask_;
      changed.pieces.clear();
    }
    // An appending redirection keeps the pieces the file has; any other starts it empty.
    const bool append = redirect->kind == RedirectKind::APPEND;
    if (!append) changed.pieces.clear();
    Step step;
    step.kind = append ? StepKind::APPEND_FILE : StepKind::WRITE_FILE;
    step.line = line;
    step.path = path;
    step.mode = changed.mode;
    // No content is attached yet, but the step is planned all the same: "> f" with no output must
    // still make or empty f.
    step.first_extent = plan_->extents.size();
    if (plan_step(step) != Flow::NEXT) return Opened::REFUSED;
    // An index, not a pointer, because steps added by the command may move the vector's elements.
    file->step = plan_->steps.size() - 1;
    sink->kind = SinkKind::FILE;
    sink->file = file.get();
    files.push_back(std::move(file));
  }
  return Opened::DONE;
}

// Plans the bytes gathered for each redirected file while the command ran, and adds them to the
// file's content in view_. A file that got no bytes needs nothing more, as its opening step is
// already planned.
Planner::Flow Planner::close_files(OpenFiles& files) {
  for (const auto& file : files) {
    if (file->extents.empty()) continue;
    Entry& entry = view_.change(file->path);
    // Bytes written to a file the command removed went nowhere that stays.
    if (entry.type != EntryType::FILE) continue;
    add_pieces(file->extents, &entry.pieces);
    // Where nothing came between, the bytes join the step that opened the file.
    Step& opened = plan_->steps[file->step];
    // For "echo hi > f" with 4 extents in the plan, the opening step has first_extent 4 and count
    // 0. It is still the last step and 4 + 0 is still the end, so the new extent goes in at 4 and
    // the count becomes 1. Had the command planned a step of its own, the bytes would need the
    // separate append below to keep the order.
    if (file->step + 1 == plan_->steps.size() && opened.first_extent + opened.extent_count == plan_->extents.size()) {
      plan_->extents.insert(plan_->extents.end(), file->extents.begin(), file->extents.end());
      opened.extent_count += file->extents.size();
      continue;
    }
    Step step;
    step.kind = StepKind::APPEND_FILE;
    step.line = file->line;
    step.path = file->path;
    step.mode = entry.mode;
    step.first_extent = plan_->extents.size();
    step.extent_count = file->extents.size();
    plan_->extents.insert(plan_->extents.end(), file->extents.begin(), file->extents.end());
    if (plan_step(step) != Flow::NEXT) return Flow::REFUSED;
  }
  files.clear();
  return Flow::NEXT;
}

// Turns source from a stretch of the script into content in the scratch file, with NULs dropped,
// tabs stripped and expansions done as the document asks. Gives false with refusal_ set.
bool Planner::materialize_here_document(Source& source) {
  const Redirect* here = source.here_document;
  // With a quoted delimiter, or a body the reader did not mark as special, the lines are copied
  // without expansion.
  const bool expand = !here->quoted_delimiter && here->body.special;
  std::vector<Extent> extents;
  // The raw body is read a line at a time through the reader of a source of its own.
  auto raw = std::make_unique<Source>();
  raw->kind = SourceKind::HERE_DOCUMENT;
  raw->here_document = here;
  auto lines = std::make_unique<LineReader>();
  start_lines(*lines, *raw);
  // Holds one logical line, which may be several lines of the body joined by backslashes.
  std::string joined;
  long line_number = here->body.first_line;
  Text line;
  std::string without_nuls;
  while (next_line(*lines, &line)) {
    const long this_line = line_number;
    if (line.size > 0 && line.bytes[line.size - 1] == '\n') ++line_number;
    // The text is edited in a string of its own, leaving the line reader's buffer as it is; line
    // then points to that string until the next round.
    if (here->body.has_nul && std::memchr(line.bytes, '\0', line.size) != nullptr) {
      without_nuls.assign(line.bytes, line.size);
      without_nuls.erase(std::remove(without_nuls.begin(), without_nuls.end(), '\0'), without_nuls.end());
      line.bytes = without_nuls.data();
      line.size = without_nuls.size();
    }
    std::size_t skip = 0;
    if (here->strip_tabs && joined.empty())
      while (skip < line.size && line.bytes[skip] == '\t') ++skip;
    const char* bytes = line.bytes + skip;
    std::size_t size = line.size - skip;
    if (!expand) {
      if (!append_scratch(bytes, size, &extents)) return false;
      continue;
    }
    joined.append(bytes, size);
    // Tested after each joining, so a long chain of continued lines cannot grow without bound.
    if (joined.size() > MOST_LINE_BYTES) {
      refuse_with(RefusalKind::LONG_LINE, this_line, "");
      return false;
    }
    // A backslash at the end of a line joins the next one to it.
    std::size_t backslashes = 0;
    const std::size_t end = joined.size() - (joined.back() == '\n' ? 1 : 0);
    while (backslashes < end && joined[end - 1 - backslashes] == '\\') ++backslashes;
    // An odd number means the last backslash is not itself escaped. For "ab\" and a newline, end
    // is 3 and one backslash is found, so the text is cut to "ab" and the next line is added to
    // it. With two backslashes the line is complete.
    if (joined.back() == '\n' && backslashes % 2 == 1) {
      joined.resize(end - 1);
      continue;
    }
    // Without any of these three characters there is nothing to expand, so the line is written as
    // it is and no parsing is done.
    if (joined.find_first_of("$`\\") == std::string::npos) {
      if (!append_scratch(joined.data(), joined.size(), &extents)) return false;
      joined.clear();
      continue;
    }
    // An arena of its own, since tree_arena_ holds the command whose redirection is being opened.
    // It is reset for each line, so a large body does not pile up trees.
    body_arena_.reset();
    memory_text_.open_memory(joined.data(), joined.size(), this_line);
    Word* word;
    if (reader_.read_body_line(memory_text_, body_arena_, &word) == ReadResult::REFUSED) {
      refusal_ = reader_.refusal();
      return false;
    }
    // Substitutions in the body get no input, and their complaints go to standard error, not to
    // the streams of the command the document belongs to.
    Io io;
    Source empty;
    empty.kind = SourceKind::EMPTY;
    io.in = &empty;
    io.err.kind = SinkKind::ERROR;
    std::string expanded;
    const char* outer_text = command_text_;
    const std::size_t outer_size = command_text_size_;
    // Offsets in word count from the start of the joined line, so a refusal during expansion must
    // quote from there.
    command_text_ = joined.data();
    command_text_size_ = joined.size();
    const Flow flow = expand_plain(word, &expanded, io);
    command_text_ = outer_text;
    command_text_size_ = outer_size;
    if (flow != Flow::NEXT) return false;
    if (!append_scratch(expanded.data(), expanded.size(), &extents)) return false;
    joined.clear();
  }
  // A failed read ends the loop just as the end of the body does; without this test a cut-off
  // document would pass for a whole one.
  if (lines->failed) {
    refusal_.errnum = EIO;
    refuse_with(RefusalKind::UNREADABLE, line_number, "");
    return false;
  }
  if (!joined.empty() && !append_scratch(joined.data(), joined.size(), &extents)) return false;
  source.kind = SourceKind::CONTENT;
  source.pieces.clear();
  add_pieces(extents, &source.pieces);
  // The old position counted in the raw body; the new content is read from its start.
  source.position = 0;
  return true;
}

// ---- output

Planner::Flow Planner::plan_step(const Step& step) {
  if (!plan_->add(step)) return refuse_with(RefusalKind::MANY_STEPS, step.line, "");
  return Flow::NEXT;
}

// The one way bytes get into the scratch file here. Holds the archive to its limit, counts the
// bytes and notes in extents where they lie.
bool Planner::append_scratch(const char* bytes, std::size_t size, std::vector<Extent>* extents) {
  if (size == 0) return true;
  // Tested before writing, so the scratch file does not grow past the limit. Pipes and rewritten
  // here-documents count as well as files and printed output.
  if (plan_->written + static_cast<long long>(size) > plan_->most_written) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%lld", plan_->most_written);
    refuse_with(RefusalKind::MUCH_OUTPUT, current_line_, shown);
    return false;
  }
  const off_t at = scratch_.end();
  if (!scratch_.append(bytes, size)) {
    refusal_.errnum = errno;
    refuse_with(RefusalKind::UNREADABLE, current_line_, "");
    return false;
  }
  plan_->written += static_cast<long long>(size);
  // Bytes that follow directly on the last extent lengthen it: offset 100 with length 20, then 5
  // bytes at 120, gives one extent of 25. Many small writes thus stay a short list.
  if (!extents->empty() && extents->back().offset + extents->back().length == at)
    extents->back().length += static_cast<off_t>(size);
  else
    extents->push_back({at, static_cast<off_t>(size)});
  return true;
}

// Sends a command's output where its sink says. Captured bytes stay in memory, and those for files
// and pipes go to the scratch file, to be claimed later by close_files or the next stage. Output
// for the two standard streams becomes PRINT steps at once, which keeps its order among the other
// steps.
bool Planner::emit(const Sink& sink, const char* bytes, std::size_t size) {
  switch (sink.kind) {
    case SinkKind::DISCARD:
      return true;
    case SinkKind::CAPTURE:
      if (sink.capture->size() + size > MOST_VALUE_BYTES) {
        refuse_with(RefusalKind::BIG_VALUE, current_line_, std::string(*sink.capture, 0, 40));
        return false;
      }
      sink.capture->append(bytes, size);
      return true;
    case SinkKind::FILE:
      return append_scratch(bytes, size, &sink.file->extents);
    case SinkKind::PIPE:
      return append_scratch(bytes, size, sink.pipe);
    case SinkKind::OUTPUT:
    case SinkKind::ERROR:
      break;
  }
  if (size == 0) return true;
  const int stream = sink.kind == SinkKind::OUTPUT ? 1 : 2;
  // Output that follows output on the same stream joins its step.
  if (!plan_->steps.empty()) {
    Step& last = plan_->steps.back();
    // Joining needs the extents of the last step to end the plan's list, as a step can name just
    // one unbroken range of them.
    if (last.kind == StepKind::PRINT && last.stream == stream &&
        last.first_extent + last.extent_count == plan_->extents.size()) {
      const std::size_t before = plan_->extents.size();
      if (!append_scratch(bytes, size, &plan_->extents)) return false;
      // Counts how many extents were added, which is 0 when the bytes merely lengthened the last
      // one.
      last.extent_count += plan_->extents.size() - before;
      return true;
    }
  }
  Step step;
  step.kind = StepKind::PRINT;
  step.line = current_line_;
  step.stream = stream;
  // A separate list, so that append_scratch cannot lengthen the last extent of the plan, which may
  // belong to another step.
  std::vector<Extent> extents;
  if (!append_scratch(bytes, size, &extents)) return false;
  step.first_extent = plan_->extents.size();
  step.extent_count = extents.size();
  plan_->extents.insert(plan_->extents.end(), extents.begin(), extents.end());
  return plan_step(step) == Flow::NEXT;
}

// Plans what sh would have reported as a step of its own, in order with the output around it. A
// discarded error stream plans nothing and is a success. False means that the plan is full and the
// archive refused.
bool Planner::complain(const Io& io, long line, const std::string& message) {
  if (io.err.kind == SinkKind::DISCARD) return true;
  Step step;
  step.kind = StepKind::COMPLAIN;
  step.line = line;
  // Stream 1 applies after 2>&1. open_redirects lets error output go to no file or pipe, so the
  // two streams cover what is left.
  step.stream = io.err.kind == SinkKind::OUTPUT ? 1 : 2;
  step.message = message;
  return plan_step(step) == Flow::NEXT;
}

bool Planner::complain_errno(const Io& io, long line, const std::string& command, const std::string& object,
                             int errnum) {
  return complain(io, line, command + ": " + object + ": " + std::strerror(errnum));
}

// ---- input

bool Planner::read_piece(const Piece& piece, off_t offset, char* to, std::size_t size) {
  if (!piece.original) return scratch_.read(piece.offset + offset, to, size);
  // Keeps the last file open, so reading one file block by block does not open it anew for each
  // block.
  if (original_fd_ < 0 || original_path_ != piece.origin) {
    if (original_fd_ >= 0) ::close(original_fd_);
    // O_NONBLOCK keeps the open from waiting if the name has become a FIFO; the fstat below then
    // turns away whatever is not a regular file.
    original_fd_ = open_beneath(settings_->resolver, settings_->root, piece.origin.c_str(), O_RDONLY | O_NONBLOCK);
    original_path_ = piece.origin;
    struct stat st;
    if (original_fd_ >= 0 && (::fstat(original_fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(original_fd_);
      // Marks the descriptor as closed, so it is neither used nor closed again, and errno is set
      // after close(), which could change it.
      original_fd_ = -1;
      errno = EINVAL;
    }
    if (original_fd_ < 0) return false;
  }
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::pread(original_fd_, to + done, size - done, piece.offset + offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    // A file cut short since it was looked at reads as zeros past its end.
    if (got <= 0) {
      if (got < 0) return false;
      std::memset(to + done, 0, size - done);
      return true;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

// Gives up to size bytes from source and moves its position, 0 at the end and -1 on failure. It
// may give fewer than asked before the end, so callers read until they get 0.
ssize_t Planner::read_source(Source& source, char* to, std::size_t size) {
  switch (source.kind) {
    case SourceKind::SCRIPT:
    case SourceKind::EMPTY:
      return 0;
    case SourceKind::TEXT: {
      const std::size_t at = static_cast<std::size_t>(source.position);
      const std::size_t left = at < source.text.size() ? source.text.size() - at : 0;
      const std::size_t taken = left < size ? left : size;
      std::memcpy(to, source.text.data() + at, taken);
      source.position += static_cast<off_t>(taken);
      return static_cast<ssize_t>(taken);
    }
    case SourceKind::HERE_DOCUMENT: {
      const BodyExtent& body = source.here_document->body;
      // The position counts from the start of the body, so what is left is its length less the
      // position.
      const off_t left = body.end - body.start - source.position;
      const std::size_t taken = left < static_cast<off_t>(size) ? static_cast<std::size_t>(left) : size;
      if (taken == 0) return 0;
      const ssize_t got = text_->read_at(body.start + source.position, to, taken);
      if (got > 0) source.position += got;
      return got;
    }
    case SourceKind::CONTENT:
      break;
  }
  off_t skipped = 0;
  for (const Piece& piece : source.pieces) {
    // Finds the piece the position lies in and reads no further than its end. With pieces of 10
    // and 5 bytes and position 12, the first is skipped and the second is read from its byte 2,
    // giving at most 3.
    if (source.position < skipped + piece.length) {
      const off_t within = source.position - skipped;
      const off_t left = piece.length - within;
      const std::size_t taken = left < static_cast<off_t>(size) ? static_cast<std::size_t>(left) : size;
      if (!read_piece(piece, within, to, taken)) return -1;
      source.position += static_cast<off_t>(taken);
      return static_cast<ssize_t>(taken);
    }
    skipped += piece.length;
  }
  return 0;
}

bool Planner::content_source(const Entry& entry, Source* source) {
  source->kind = SourceKind::CONTENT;
  source->pieces = entry.pieces;
  source->position = 0;
  return true;
}

void Planner::add_pieces(const std::vector<Extent>& extents, std::vector<Piece>* pieces) {
  for (const Extent& extent : extents) {
    Piece piece;
    piece.offset = extent.offset;
    piece.length = extent.length;
    pieces->push_back(piece);
  }
}

void Planner::start_lines(LineReader& reader, Source& source) {
  reader.source = &source;
  reader.start = reader.end = 0;
  reader.at_end = false;
  reader.failed = false;
}

// Gives the next line with its newline, or false at the end. The text points into the reader's
// buffer and holds until the next call. A last line without a newline is given as it is, and a
// line that fills the whole buffer comes in parts, of which just the final one ends in a newline.
bool Planner::next_line(LineReader& reader, Text* line) {
  for (;;) {
    const char* from = reader.buffer + reader.start;
    const std::size_t held = reader.end - reader.start;
    const void* feed = std::memchr(from, '\n', held);
    if (feed != nullptr || (reader.at_end && held > 0) || held == sizeof reader.buffer) {
      const std::size_t size = feed != nullptr ? static_cast<std::size_t>(static_cast<const char*>(feed) - from) + 1 : held;
      line->bytes = from;
      line->size = size;
      reader.start += size;
      return true;
    }
    if (reader.at_end) return false;
    // Moves the unfinished line to the front, so that the whole rest of the buffer is free for
    // reading. A full buffer was given out above, so there is room for at least one byte.
    std::memmove(reader.buffer, from, held);
    reader.start = 0;
    reader.end = held;
    const ssize_t got = read_source(*reader.source, reader.buffer + reader.end, sizeof reader.buffer - reader.end);
    // A failure also counts as the end, so the loop stops; callers tell the two apart by failed.
    if (got < 0) reader.failed = true;
    if (got <= 0) reader.at_end = true;
    else reader.end += static_cast<std::size_t>(got);
  }
}

// Gives back what was read ahead but not taken as lines, so the next reader of the same source
// goes on at the right byte. If the source stands at 100 and 40 bytes are unread, it returns to
// 60.
void Planner::finish_lines(LineReader& reader) {
  reader.source->position -= static_cast<off_t>(reader.end - reader.start);
  reader.start = reader.end;
}

// Copies the rest of source to sink in blocks, so the size of the content does not matter to
// memory unless the sink captures it.
Planner::Flow Planner::stream_into(Source& source, const Sink& sink) {
  char block[64 * 1024];
  for (;;) {
    const ssize_t got = read_source(source, block, sizeof block);
    if (got < 0) return refuse_with(RefusalKind::UNREADABLE, current_line_, "");
    if (got == 0) return Flow::NEXT;
    if (!emit(sink, block, static_cast<std::size_t>(got))) return Flow::REFUSED;
  }
}

}  // namespace peelarc::noshell

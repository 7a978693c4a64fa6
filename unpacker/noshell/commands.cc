// The commands of the dialect, each as sh and the system's tools carry it
// out, planned against the view: what it prints, what it makes, and what
// sh would have reported.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "unpacker/noshell/checksums.h"
#include "unpacker/noshell/decoders.h"
#include "unpacker/noshell/dialect.h"
#include "unpacker/noshell/modes.h"
#include "unpacker/noshell/planner.h"
#include "unpacker/noshell/test_expression.h"
#include "unpacker/program.h"

namespace peelarc::noshell {
namespace {

// Each Text points into the strings of fields, so fields must outlive the result and stay
// unchanged while it is used. A first past the end gives an empty list.
std::vector<Text> texts(const std::vector<std::string>& fields, std::size_t first) {
  std::vector<Text> out;
  for (std::size_t i = first; i < fields.size(); ++i) out.push_back({fields[i].data(), fields[i].size()});
  return out;
}

// Trailing slashes go first, so "a/b//" gives "b"; "/" alone gives an empty name.
std::string base_name(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const std::size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// A lone "-" is an operand: open_input takes it as the command's own input.
bool is_option(const std::string& arg) { return arg.size() > 1 && arg[0] == '-'; }

// A tool's operands, for the tools whose one option is flag: "--" ends the
// options, *given says whether flag came, and any other option gives false.
bool operands(const std::vector<std::string>& args, const char* flag, std::vector<std::string>* names, bool* given) {
  // Options may come after operands, as in "f -u", until "--" is met. Names are added to what
  // *names holds, and *given is never cleared, so the caller starts it as false.
  bool options = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (options && args[i] == "--") {
      options = false;
    } else if (options && args[i] == flag) {
      *given = true;
    } else if (options && is_option(args[i])) {
      return false;
    } else {
      names->push_back(args[i]);
    }
  }
  return true;
}

// sed 's/^PREFIX//' with any delimiter and an optional g: the one sed
// script of the dialect. Gives the prefix, or false for any other script.
bool prefix_strip(const std::string& script, std::string* prefix) {
  // The shortest script that passes is five bytes, such as "s/^//", which strips nothing.
  // "s,^\.a,,g" gives the prefix ".a". On false *prefix may hold a part of one.
  if (script.size() < 5 || script[0] != 's') return false;
  const char delimiter = script[1];
  if (delimiter == '\\' || delimiter == '\n' || script[2] != '^') return false;
  std::size_t at = 3;
  prefix->clear();
  for (; at < script.size() && script[at] != delimiter; ++at) {
    char c = script[at];
    if (c == '\\') {
      if (++at >= script.size()) return false;
      c = script[at];
      // An escaped special byte is itself; an escape that means more (\n, \(, \{, \1) is not.
      if (c != delimiter && std::strchr(".[]*^$\\/", c) == nullptr) return false;
    } else if (c == '.' || c == '[' || c == '*' || (c == '$' && at + 1 < script.size() && script[at + 1] == delimiter)) {
      return false;
    }
    prefix->push_back(c);
  }
  // The closing delimiter must be followed at once by another, which means an empty replacement.
  // The flag g changes nothing, as ^ matches once in a line.
  if (at >= script.size() || at + 1 >= script.size() || script[at + 1] != delimiter) return false;
  const std::string flags = script.substr(at + 2);
  return flags.empty() || flags == "g";
}

}  // namespace

// The names a script may call, matched whole by find_command. test and [ share one method, which
// tells them apart by args[0]; the last field is false for what sh does itself and true for the
// tools, from cat on.
const Planner::Command Planner::COMMANDS[] = {
    {":", &Planner::run_colon, false},
    {"true", &Planner::run_colon, false},
    {"false", &Planner::run_false, false},
    {"exit", &Planner::run_exit, false},
    {"echo", &Planner::run_echo, false},
    {"printf", &Planner::run_printf, false},
    {"test", &Planner::run_test, false},
    {"[", &Planner::run_test, false},
    {"cd", &Planner::run_cd, false},
    {"export", &Planner::run_export, false},
    {"unset", &Planner::run_unset, false},
    {"set", &Planner::run_set, false},
    {"shift", &Planner::run_shift, false},
    {"read", &Planner::run_read, false},
    {"umask", &Planner::run_umask, false},
    {"cat", &Planner::run_cat, true},
    {"sed", &Planner::run_sed, true},
    {"mkdir", &Planner::run_mkdir, true},
    {"rm", &Planner::run_rm, true},
    {"cp", &Planner::run_cp, true},
    {"mv", &Planner::run_mv, true},
    {"chmod", &Planner::run_chmod, true},
    {"touch", &Planner::run_touch, true},
    {"wc", &Planner::run_wc, true},
    {"md5sum", &Planner::run_md5sum, true},
    {"sum", &Planner::run_sum, true},
    {"uudecode", &Planner::run_uudecode, true},
};

const Planner::Command* Planner::find_command(const std::string& name) {
  for (const Command& command : COMMANDS)
    if (name == command.name) return &command;
  return nullptr;
}

// ---- shared pieces

Planner::Flow Planner::write_file(const std::string& path, const std::vector<Extent>& extents, mode_t mode,
                                  long line) {
  // Plans a file's whole new content and then shows it in the view. The step names its extents by
  // position and count in plan_->extents, which stays right when that vector grows, as pointers
  // would not. extents must not be plan_->extents itself, since it is inserted there.
  Step step;
  step.kind = StepKind::WRITE_FILE;
  step.line = line;
  step.path = path;
  step.mode = mode;
  step.first_extent = plan_->extents.size();
  step.extent_count = extents.size();
  plan_->extents.insert(plan_->extents.end(), extents.begin(), extents.end());
  // The view changes only once the step is accepted, so a refused step leaves no trace in it.
  if (plan_step(step) != Flow::NEXT) return Flow::REFUSED;
  Entry& changed = view_.change(path);
  // Writing into a file that is already there leaves its mode alone, so mode counts only for a new
  // one; run_uudecode calls set_mode afterwards for that reason.
  if (changed.type != EntryType::FILE) changed.mode = mode;
  changed.type = EntryType::FILE;
  changed.pieces.clear();
  add_pieces(extents, &changed.pieces);
  return Flow::NEXT;
}

// Takes the operands of cp and mv apart: the last is the target, the rest stay in *names, so "a b
// dir" leaves a and b. REFUSED means that planning must stop; FAILED means the error is printed
// and status_ is 1, and the script goes on. -f is accepted and has no further effect.
Planner::Opened Planner::take_target(Fields& args, Io& io, const Node* node, const std::string& command,
                                     std::vector<std::string>* names, Target* target) {
  bool forced = false;
  if (!operands(args, "-f", names, &forced) || names->size() < 2) {
    refuse_node(RefusalKind::NEEDS_SHELL, node);
    return Opened::REFUSED;
  }
  target->word = names->back();
  names->pop_back();
  // A target that fails to resolve is not reported here when there is one source: land hands its
  // error on, and the caller prints it.
  target->resolved = resolve(target->word, node->line, &target->path, &target->entry, &target->error);
  if (target->resolved == Resolved::REFUSED) return Opened::REFUSED;
  if (target->resolved == Resolved::NULL_DEVICE) {
    refuse_with(RefusalKind::SPECIAL_FILE, node->line, target->word);
    return Opened::REFUSED;
  }
  target->into = target->resolved == Resolved::ENTRY && target->entry->type == EntryType::DIRECTORY;
  if (names->size() > 1 && !target->into) {
    if (!complain_errno(io, node->line, command, target->word, ENOTDIR)) return Opened::REFUSED;
    status_ = 1;
    return Opened::FAILED;
  }
  return Opened::DONE;
}

// Works out where one source ends up. With a directory as target the base name is added, so "a/f"
// into "dir" resolves "dir/f"; else the target itself is the place. False means refused; an
// ordinary failure goes into destination->error, which the caller must look at before it uses the
// entry.
bool Planner::land(const Target& target, const std::string& name, const std::string& source_path, long line,
                   Destination* destination) {
  destination->word = target.word;
  destination->path = target.path;
  destination->entry = target.entry;
  destination->error = target.resolved == Resolved::FAILED ? target.error : 0;
  if (target.into) {
    destination->word = target.word + "/" + base_name(name);
    const Resolved resolved =
        resolve(destination->word, line, &destination->path, &destination->entry, &destination->error);
    if (resolved == Resolved::REFUSED) return false;
    if (resolved == Resolved::NULL_DEVICE) {
      refuse_with(RefusalKind::SPECIAL_FILE, line, target.word);
      return false;
    }
  }
  // The first error found stands, and the entry is looked at only while there is none. A file put
  // onto itself gets EINVAL here, before a copy could write to its own source.
  int& error = destination->error;
  if (error == 0 && destination->entry->type == EntryType::DIRECTORY) error = EISDIR;
  if (error == 0 && destination->path == source_path) error = EINVAL;
  return true;
}

// Lets the formatters write through the planner without knowing it: the lambdas capture nothing
// and get their state through context, which must therefore live until the last use of the sink.
FormatSink Planner::format_sink(FormatContext* context) {
  FormatSink sink;
  sink.context = context;
  sink.emit = [](void* c, const char* bytes, std::size_t size) {
    auto* at = static_cast<FormatContext*>(c);
    return at->planner->emit(at->io->out, bytes, size);
  };
  sink.complain = [](void* c, const char* object, const char* reason) {
    auto* at = static_cast<FormatContext*>(c);
    return at->planner->complain(*at->io, at->line, std::string(at->command) + ": " + object + ": " + reason);
  };
  return sink;
}

Planner::Flow Planner::set_mode(const std::string& path, mode_t mode, long line) {
  Step step;
  step.kind = StepKind::SET_MODE;
  step.line = line;
  step.path = path;
  step.mode = mode;
  if (plan_step(step) != Flow::NEXT) return Flow::REFUSED;
  view_.change(path).mode = mode;
  return Flow::NEXT;
}

// Gives a Source to read in *use: io.in itself for "-", so that reading moves the command's own
// input along, or *source, which the caller owns and must keep while *use is read. FAILED means
// the error has been printed and the caller sets its own status; REFUSED ends planning.
Planner::Input Planner::open_input(const std::string& name, const Io& io, const Node* node, const std::string& command,
                                   Source* source, Source** use) {
  if (name == "-") {
    if (io.in->kind == SourceKind::SCRIPT) {
      refuse_node(RefusalKind::TERMINAL_READ, node);
      return Input::REFUSED;
    }
    *use = io.in;
    return Input::OPEN;
  }
  std::string path;
  Entry* entry;
  int error;
  const Resolved resolved = resolve(name, node->line, &path, &entry, &error);
  if (resolved == Resolved::REFUSED) return Input::REFUSED;
  if (resolved == Resolved::NULL_DEVICE) {
    source->kind = SourceKind::EMPTY;
    *use = source;
    return Input::OPEN;
  }
  // What resolves but is no file cannot be read: a directory gives EISDIR, anything else counts as
  // missing.
  if (resolved == Resolved::ENTRY && entry->type != EntryType::FILE)
    error = entry->type == EntryType::DIRECTORY ? EISDIR : ENOENT;
  if (error != 0) return complain_errno(io, node->line, command, name, error) ? Input::FAILED : Input::REFUSED;
  content_source(*entry, source);
  *use = source;
  return Input::OPEN;
}

// ---- sh's own

Planner::Flow Planner::run_colon(Fields&, Io&, const Node*) {
  status_ = 0;
  return Flow::NEXT;
}

Planner::Flow Planner::run_false(Fields&, Io&, const Node*) {
  status_ = 1;
  return Flow::NEXT;
}

// Without an operand status_ stays as the last command left it. A bad number still ends the
// script, with status 2.
Planner::Flow Planner::run_exit(Fields& args, Io& io, const Node* node) {
  if (args.size() > 1) {
    const std::string& number = args[1];
    // At most nine digits, so that atoi cannot overflow an int.
    bool digits = !number.empty() && number.size() < 10;
    for (char c : number) digits = digits && c >= '0' && c <= '9';
    if (!digits) {
      if (!complain(io, node->line, "exit: " + number + ": " + _("not a number"))) return Flow::REFUSED;
      status_ = 2;
      return Flow::EXIT;
    }
    // Only the low byte of a status reaches a parent process: 256 becomes 0 and 300 becomes 44.
    status_ = std::atoi(number.c_str()) & 0xff;
  }
  return Flow::EXIT;
}

Planner::Flow Planner::run_echo(Fields& args, Io& io, const Node* node) {
  FormatContext context = {this, &io, node->line, "echo"};
  const std::vector<Text> words = texts(args, 1);
  const FormatEnd end = format_echo(words.data(), static_cast<int>(words.size()), format_sink(&context));
  if (end == FormatEnd::STOPPED) return Flow::REFUSED;
  status_ = 0;
  return Flow::NEXT;
}

Planner::Flow Planner::run_printf(Fields& args, Io& io, const Node* node) {
  std::size_t first = 1;
  if (first < args.size() && args[first] == "--") ++first;
  if (first >= args.size()) {
    if (!complain(io, node->line, "printf: " + std::string(_("no format given")))) return Flow::REFUSED;
    status_ = 2;
    return Flow::NEXT;
  }
  FormatContext context = {this, &io, node->line, "printf"};
  const Text format = {args[first].data(), args[first].size()};
  const std::vector<Text> rest = texts(args, first + 1);
  // How the formatting ended decides what follows: FAILED sets status 1 and lets the script go on,
  // while UNSUPPORTED refuses it as one that needs a shell.
  const FormatEnd end = format_printf(format, rest.data(), static_cast<int>(rest.size()), format_sink(&context));
  if (end == FormatEnd::STOPPED) return Flow::REFUSED;
  if (end == FormatEnd::UNSUPPORTED) return refuse_node(RefusalKind::NEEDS_SHELL, node);
  status_ = end == FormatEnd::FAILED ? 1 : 0;
  return Flow::NEXT;
}

// Serves both names of the command: for "[" the last word must be "]", which is then left out.
// evaluate_test does the logic and comes back through queries.facts for what it asks about a file,
// so a test sees files as the plan has left them and not only as they are on disk. Status is 0 for
// true, 1 for false and 2 for an error.
Planner::Flow Planner::run_test(Fields& args, Io& io, const Node* node) {
  std::size_t last = args.size();
  if (args[0] == "[") {
    if (args.size() < 2 || args.back() != "]") {
      if (!complain(io, node->line, "[: " + std::string(_("missing ]")))) return Flow::REFUSED;
      status_ = 2;
      return Flow::NEXT;
    }
    --last;
  }
  struct Context {
    Planner* planner;
    long line;
  } context = {this, node->line};
  TestQueries queries;
  queries.context = &context;
  // Gives false only where resolve refused, which stops the test; a missing file is a normal
  // answer, true with the default facts.
  queries.facts = [](void* c, const Text& name, FileFacts* facts) {
    auto* at = static_cast<Context*>(c);
    Planner& planner = *at->planner;
    std::string path;
    Entry* entry;
    int error;
    const Resolved resolved = planner.resolve(std::string(name.bytes, name.size), at->line, &path, &entry, &error);
    if (resolved == Resolved::REFUSED) return false;
    *facts = FileFacts();
    if (resolved == Resolved::NULL_DEVICE) {
      facts->exists = facts->readable = facts->writable = true;
      return true;
    }
    if (resolved != Resolved::ENTRY || entry->type == EntryType::ABSENT) return true;
    facts->exists = true;
    facts->regular = entry->type == EntryType::FILE;
    facts->directory = entry->type == EntryType::DIRECTORY;
    facts->size = facts->regular ? static_cast<long long>(entry->size()) : 4096;
    if (entry->existed && !entry->planned) {
      // What the directory holds is asked of the system, for the user peelarc runs as.
      const char* leaf;
      const int parent = open_parent_beneath(planner.settings_->resolver, planner.settings_->root,
                                             path.c_str(), &leaf);
      if (parent >= 0) {
        // The unpack directory's own path has an empty leaf, and faccessat needs a name, so it is
        // asked for as ".".
        const char* name_there = *leaf != '\0' ? leaf : ".";
        facts->readable = ::faccessat(parent, name_there, R_OK, AT_EACCESS) == 0;
        facts->writable = ::faccessat(parent, name_there, W_OK, AT_EACCESS) == 0;
        facts->executable = ::faccessat(parent, name_there, X_OK, AT_EACCESS) == 0;
        ::close(parent);
      }
      return true;
    }
    // What the plan makes is ours, with the mode the plan gives it.
    const bool root = ::geteuid() == 0;
    // root may read and write whatever the mode, but may run a file only if some x bit is set. For
    // others the owner's bits decide: a planned file of mode 0644 is readable and writable, not
    // executable.
    facts->readable = root || (entry->mode & 0400) != 0;
    facts->writable = root || (entry->mode & 0200) != 0;
    facts->executable = root ? (entry->mode & 0111) != 0 || facts->directory : (entry->mode & 0100) != 0;
    return true;
  };
  std::vector<Text> words;
  for (std::size_t i = 1; i < last; ++i) words.push_back({args[i].data(), args[i].size()});
  TestError error;
  const TestEnd end = evaluate_test(words.data(), static_cast<int>(words.size()), queries, &error);
  switch (end) {
    case TestEnd::TRUE:
      status_ = 0;
      return Flow::NEXT;
    case TestEnd::FALSE:
      status_ = 1;
      return Flow::NEXT;
    case TestEnd::UNSUPPORTED:
      return refuse_node(RefusalKind::NEEDS_SHELL, node);
    case TestEnd::STOPPED:
      return Flow::REFUSED;
    case TestEnd::ERROR:
      break;
  }
  // error.object may hold no bytes, and a string cannot be built from a null pointer.
  const std::string object(error.object.bytes != nullptr ? error.object.bytes : "", error.object.size);
  if (!complain(io, node->line, args[0] + ": " + object + ": " + error.reason)) return Flow::REFUSED;
  status_ = 2;
  return Flow::NEXT;
}

// Moves only the planner's idea of the current directory; no chdir is made. cwd_ takes the
// resolved path beneath the unpack directory, and on an error it is left as it was, with status 2.
Planner::Flow Planner::run_cd(Fields& args, Io& io, const Node* node) {
  std::size_t first = 1;
  if (first < args.size() && args[first] == "--") ++first;
  // cd alone goes home, and cd - back: both leave the tree.
  if (args.size() != first + 1 || args[first] == "-") return refuse_node(RefusalKind::LEAVES_TREE, node);
  std::string path;
  Entry* entry;
  int error;
  const Resolved resolved = resolve(args[first], node->line, &path, &entry, &error);
  if (resolved == Resolved::REFUSED) return Flow::REFUSED;
  // A device is no directory, so cd to it fails as an ordinary error and does not refuse the
  // script.
  if (resolved == Resolved::NULL_DEVICE) error = ENOTDIR;
  if (resolved == Resolved::ENTRY && entry->type != EntryType::DIRECTORY)
    error = entry->type == EntryType::ABSENT ? ENOENT : ENOTDIR;
  if (error != 0) {
    if (!complain_errno(io, node->line, "cd", args[first], error)) return Flow::REFUSED;
    status_ = 2;
    return Flow::NEXT;
  }
  cwd_ = path;
  status_ = 0;
  return Flow::NEXT;
}

Planner::Flow Planner::run_export(Fields& args, Io& io, const Node* node) {
  status_ = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (is_option(arg)) return refuse_node(RefusalKind::NEEDS_SHELL, node);
    // NAME=VALUE splits at the first equals sign, so "A=b=c" gives A the value "b=c"; with no sign
    // find gives npos and substr takes the whole word.
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    if (!Reader::is_name(name.data(), name.size())) {
      if (!complain(io, node->line, "export: " + name + ": " + _("bad variable name"))) return Flow::REFUSED;
      // One bad name does not stop the rest: the later operands are still exported, and the status
      // stays 2.
      status_ = 2;
      continue;
    }
    if (equals != std::string::npos && !set_variable(name, arg.substr(equals + 1), node->line)) return Flow::REFUSED;
    const Variable* found = variable(name);
    if (found != nullptr) {
      // A copy, since found may point into the table that set_variable changes. The flag set is
      // put back from it, so exporting does not itself turn an unset variable into a set one.
      Variable copy = *found;
      copy.exported = true;
      if (!set_variable(name, copy.value, node->line)) return Flow::REFUSED;
      variables_[name].exported = true;
      variables_[name].set = copy.set;
    }
  }
  return Flow::NEXT;
}

Planner::Flow Planner::run_unset(Fields& args, Io&, const Node* node) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-v") continue;
    if (is_option(args[i])) return refuse_node(RefusalKind::NEEDS_SHELL, node);
    unset_variable(args[i]);
  }
  status_ = 0;
  return Flow::NEXT;
}

Planner::Flow Planner::run_set(Fields& args, Io&, const Node* node) {
  // Only the positional parameters may be set: options change how sh runs.
  std::size_t first = 1;
  // "set -- a b" makes a and b the new $1 and $2, and "set --" alone leaves none. Without "--" a
  // first word that starts with - or + would be an option; an empty first word is a parameter like
  // any other.
  if (args.size() > 1 && args[1] == "--") {
    first = 2;
  } else if (args.size() < 2 || (!args[1].empty() && (args[1][0] == '-' || args[1][0] == '+'))) {
    return refuse_node(RefusalKind::NEEDS_SHELL, node);
  }
  positional_.assign(args.begin() + static_cast<long>(first), args.end());
  status_ = 0;
  return Flow::NEXT;
}

Planner::Flow Planner::run_shift(Fields& args, Io& io, const Node* node) {
  unsigned long count = 1;
  if (args.size() > 1) count = std::strtoul(args[1].c_str(), nullptr, 10);
  // Too large a count changes nothing and gives status 2; a count equal to the number of
  // parameters empties the list.
  if (count > positional_.size()) {
    if (!complain(io, node->line, "shift: " + std::string(_("can't shift that many")))) return Flow::REFUSED;
    status_ = 2;
    return Flow::NEXT;
  }
  positional_.erase(positional_.begin(), positional_.begin() + static_cast<long>(count));
  status_ = 0;
  return Flow::NEXT;
}

Planner::Flow Planner::run_read(Fields& args, Io& io, const Node* node) {
  bool raw = false;
  std::size_t first = 1;
  for (; first < args.size() && is_option(args[first]); ++first) {
    if (args[first] != "-r") return refuse_node(RefusalKind::NEEDS_SHELL, node);
    raw = true;
  }
  if (io.in->kind == SourceKind::SCRIPT) return refuse_node(RefusalKind::TERMINAL_READ, node);
  if (first >= args.size()) return refuse_node(RefusalKind::NEEDS_SHELL, node);
  // One line, joined to the next where it ends in a backslash unless -r.
  auto lines = std::make_unique<LineReader>();
  start_lines(*lines, *io.in);
  std::string line;
  bool complete = false;
  Text piece;
  // A piece need not end in a newline: it may be part of a longer line or the end of the input, so
  // pieces are joined until one does. The size is checked on each turn, which bounds a line that
  // never ends.
  while (next_line(*lines, &piece)) {
    line.append(piece.bytes, piece.size);
    if (line.size() > MOST_VALUE_BYTES) return refuse_node(RefusalKind::BIG_VALUE, node);
    if (line.back() != '\n') continue;
    line.pop_back();
    // An odd number of trailing backslashes means the last one escapes the newline, so it is
    // dropped and the next line joined. Two of them are one escaped backslash, and the line ends
    // there.
    std::size_t backslashes = 0;
    while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') ++backslashes;
    if (!raw && backslashes % 2 == 1) {
      line.pop_back();
      continue;
    }
    // Only a newline makes the line complete. Input that ends without one still fills the
    // variables, but the status is 1, which ends a "while read" loop.
    complete = true;
    break;
  }
  finish_lines(*lines);
  // Without -r a backslash keeps the byte after it, and is dropped.
  std::string value;
  std::vector<bool> escaped;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (!raw && line[i] == '\\' && i + 1 < line.size()) {
      value.push_back(line[++i]);
      escaped.push_back(true);
    } else {
      value.push_back(line[i]);
      escaped.push_back(false);
    }
  }
  const std::string separators = field_separators();
  // A blank separator is skipped in runs, any other bounds a field by itself: split at ":", "a::b"
  // gives x "a", y "" and z "b".
  const auto separator = [&](std::size_t i) { return !escaped[i] && separators.find(value[i]) != std::string::npos; };
  const auto blank = [&](std::size_t i) { return separator(i) && (value[i] == ' ' || value[i] == '\t'); };
  std::size_t at = 0;
  while (at < value.size() && blank(at)) ++at;
  for (std::size_t name = first; name < args.size(); ++name) {
    std::string field;
    // The last name takes all that is left, separators included, with only the blanks at its end
    // cut off. When the line has run out, the names that remain still get an empty value.
    if (name + 1 == args.size()) {
      std::size_t end = value.size();
      while (end > at && blank(end - 1)) --end;
      field = at < end ? value.substr(at, end - at) : std::string();
      at = value.size();
    } else {
      std::size_t end = at;
      while (end < value.size() && !separator(end)) ++end;
      field = value.substr(at, end - at);
      at = end;
      if (at < value.size()) ++at;
      while (at < value.size() && blank(at)) ++at;
    }
    if (!Reader::is_name(args[name].data(), args[name].size())) return refuse_node(RefusalKind::NEEDS_SHELL, node);
    if (!set_variable(args[name], field, node->line)) return Flow::REFUSED;
  }
  status_ = complete ? 0 : 1;
  return Flow::NEXT;
}

Planner::Flow Planner::run_umask(Fields& args, Io& io, const Node* node) {
  status_ = 0;
  // With no operand the mask is shown as four octal digits, such as 0022.
  if (args.size() == 1) {
    char shown[16];
    std::snprintf(shown, sizeof shown, "%04o\n", static_cast<unsigned>(umask_));
    return emit(io.out, shown, std::strlen(shown)) ? Flow::NEXT : Flow::REFUSED;
  }
  const std::string& mode = args[1];
  mode_t value = 0;
  // Up to four octal digits are taken: "022" goes 0, 2, 18, which is 022. value is also built from
  // other text but then dropped, as octal has gone false. What changes is the planner's mask,
  // which cuts the modes of later files, and not the process's own.
  bool octal = !mode.empty() && mode.size() <= 4 && args.size() == 2;
  for (char c : mode) {
    octal = octal && c >= '0' && c <= '7';
    value = value * 8 + static_cast<mode_t>(c - '0');
  }
  if (!octal) return refuse_node(RefusalKind::NEEDS_SHELL, node);
  umask_ = value & 0777;
  return Flow::NEXT;
}

// ---- the tools

Planner::Flow Planner::run_cat(Fields& args, Io& io, const Node* node) {
  std::vector<std::string> names;
  bool unbuffered = false;
  if (!operands(args, "-u", &names, &unbuffered)) return refuse_node(RefusalKind::NEEDS_SHELL, node);
  if (names.empty()) names.push_back("-");
  status_ = 0;
  for (const std::string& name : names) {
    Source file;
    Source* use;
    const Input input = open_input(name, io, node, "cat", &file, &use);
    if (input == Input::REFUSED) return Flow::REFUSED;
    if (input == Input::FAILED) {
      status_ = 1;
      continue;
    }
    if (stream_into(*use, io.out) != Flow::NEXT) return Flow::REFUSED;
  }
  return Flow::NEXT;
}

Planner::Flow Planner::run_sed(Fields& args, Io& io, const Node* node) {
  std::size_t at = 1;
  if (at < args.size() && args[at] == "-e") ++at;
  std::string prefix;
  if (at >= args.size() || !prefix_strip(args[at], &prefix)) return refuse_node(RefusalKind::NEEDS_SHELL, node);
  std::vector<std::string> names(args.begin() + static_cast<long>(at) + 1, args.end());
  for (const std::string& name : names)
    if (is_option(name)) return refuse_node(RefusalKind::NEEDS_SHELL, node);
  if (names.empty()) names.push_back("-");
  status_ = 0;
  auto lines = std::make_unique<LineReader>();
  for (const std::string& name : names) {
    Source file;
    Source* use;
    const Input input = open_input(name, io, node, "sed", &file, &use);
    if (input == Input::REFUSED) return Flow::REFUSED;
    if (input == Input::FAILED) {
      status_ = 2;
      continue;
    }
    start_lines(*lines, *use);
    // A long line can come in several pieces, and ^ matches only at the first, so a piece is
    // looked at for the prefix only when the one before it ended a line. With prefix "X", "XXa"
    // becomes "Xa".
    bool line_start = true;
    Text line;
    while (next_line(*lines, &line)) {
      std::size_t skip = 0;
      if (line_start && line.size >= prefix.size() && std::memcmp(line.bytes, prefix.data(), prefix.size()) == 0)
        skip = prefix.size();
      if (!emit(io.out, line.bytes + skip, line.size - skip)) return Flow::REFUSED;
      line_start = line.bytes[line.size - 1] == '\n';
    }
    // next_line gives false both at the end of the input and at a read error, and failed tells the
    // two apart.
    if (lines->failed) return refuse_node(RefusalKind::UNREADABLE, node);
    finish_lines(*lines);
  }
  return Flow::NEXT;
}

Planner::Flow Planner::run_mkdir(Fields& args, Io& io, const Node* node) {
  bool parents = false, exact = false;
  mode_t mode = 0777 & ~umask_;
  std::vector<std::string> names;
  bool options = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "-p") {
      parents = true;
    } else if (options && (arg == "-m" || arg.compare(0, 2, "-m") == 0)) {
      // The mode may be joined to -m or be the next word: "-m700" and "-m 700" are the same. When
      // no word follows, the mode is empty.
      const std::string given = arg == "-m" ? (i + 1 < args.size() ? args[++i] : std::string()) : arg.substr(2);
      if (!apply_chmod_mode(given.c_str(), 0777, true, umask_, &mode)) {
        if (!complain(io, node->line, "mkdir: " + given + ": " + _("invalid mode"))) return Flow::REFUSED;
        status_ = 1;
        return Flow::NEXT;
      }
      if (has_set_id(mode)) return refuse_with(RefusalKind::SET_ID_MODE, node->line, given);
      exact = true;
    } else if (options && is_option(arg)) {
      return refuse_node(RefusalKind::NEEDS_SHELL, node);
    } else {
      names.push_back(arg);
    }
  }
  status_ = 0;
  for (const std::string& name : names) {
    // With -p each directory on the way is made, if missing, before the last.
    std::vector<std::string> ways;
    if (parents)
      for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        if (slash > 0) ways.push_back(name.substr(0, slash));
    // For -p with "a/b/c" the list is "a", "a/b" and "a/b/c"; a slash in front adds nothing, as it
    // has no name before it. Without -p the list is the name alone.
    ways.push_back(name);
    for (std::size_t w = 0; w < ways.size(); ++w) {
      const bool last = w + 1 == ways.size();
      std::string path;
      Entry* entry;
      int error;
      const Resolved resolved = resolve(ways[w], node->line, &path, &entry, &error);
      if (resolved == Resolved::REFUSED) return Flow::REFUSED;
      if (resolved == Resolved::NULL_DEVICE) error = EEXIST;
      if (resolved == Resolved::ENTRY && entry->type != EntryType::ABSENT) {
        // A directory that is already there is fine with -p, so repeating "mkdir -p" plans
        // nothing.
        if (entry->type == EntryType::DIRECTORY && (parents || !last)) continue;
        error = EEXIST;
      }
      if (error == 0 && !path.empty()) error = name_denied(path);
      // A failure ends this name, since what follows would lie beneath the directory that cannot
      // be made; the next name is still tried.
      if (error != 0) {
        if (!complain_errno(io, node->line, "mkdir", name, error)) return Flow::REFUSED;
        status_ = 1;
        break;
      }
      if (path.empty()) continue;
      Step step;
      step.kind = StepKind::MAKE_DIRECTORY;
      step.line = node->line;
      step.path = path;
      // The owner must be able to enter and fill the directories on the way even if the umask
      // takes those bits: a umask of 0777 still leaves 0300. A umask of 022 gives 0755.
      step.mode = last ? mode : (0777 & ~umask_) | 0300;
      step.exact_mode = last && exact;
      if (plan_step(step) != Flow::NEXT) return Flow::REFUSED;
      // Shown in the view at once, so the next turn finds "a" there when it resolves "a/b".
      Entry& made = view_.change(path);
      made.type = EntryType::DIRECTORY;
      made.mode = step.mode;
      made.pieces.clear();
    }
  }
  return Flow::NEXT;
}

Planner::Flow Planner::run_rm(Fields& args, Io& io, const Node* node) {
  bool force = false;
  std::vector<std::string> names;
  if (!operands(args, "-f", &names, &force)) return refuse_node(RefusalKind::NEEDS_SHELL, node);
  status_ = 0;
  for (const std::string& name : names) {
    std::string path;
    Entry* entry;
    int error;
    const Resolved resolved = resolve(name, node->line, &path, &entry, &error);
    if (resolved == Resolved::REFUSED) return Flow::REFUSED;
    if (resolved == Resolved::NULL_DEVICE) return refuse_with(RefusalKind::LEAVES_TREE, node->line, name);
    if (resolved == Resolved::ENTRY && entry->type == EntryType::ABSENT) error = ENOENT;
    if (resolved == Resolved::ENTRY && entry->type == EntryType::DIRECTORY) error = EISDIR;
    if (error == 0) error = name_denied(path);
    if (error != 0) {
      // -f passes over what is not there, but a directory still gets its EISDIR reported.
      if ((error == ENOENT || error == ENOTDIR) && force) continue;
      if (!complain_errno(io, node->line, "rm", name, error)) return Flow::REFUSED;
      status_ = 1;
      continue;
    }
    Step step;
    step.kind = StepKind::REMOVE;
    step.line = node->line;
    step.path = path;
    if (plan_step(step) != Flow::NEXT) return Flow::REFUSED;
    // The entry stays in the view as absent, so later commands find the file gone although
    // planning has not touched the disk.
    Entry& gone = view_.change(path);
    gone.type = EntryType::ABSENT;
    gone.pieces.clear();
  }
  return Flow::NEXT;
}

Planner::Flow Planner::run_cp(Fields& args, Io& io, const Node* node) {
  std::vector<std::string> names;
  Target target;
  const Opened taken = take_target(args, io, node, "cp", &names, &target);
  // FAILED has been reported and status_ set, so the script goes on with its next command.
  if (taken != Opened::DONE) return taken == Opened::FAILED ? Flow::NEXT : Flow::REFUSED;
  status_ = 0;
  for (const std::string& name : names) {
    std::string source_path;
    Entry* source_entry;
    int error;
    const Resolved resolved = resolve(name, node->line, &source_path, &source_entry, &error);
    if (resolved == Resolved::REFUSED) return Flow::REFUSED;
    Source content;
    // For a copy of the null device, which makes an empty file with the default mode: 0644 under a
    // umask of 022.
    mode_t mode = 0666;
    if (resolved == Resolved::NULL_DEVICE) {
      content.kind = SourceKind::EMPTY;
    } else {
      if (resolved == Resolved::ENTRY && source_entry->type != EntryType::FILE)
        error = source_entry->type == EntryType::DIRECTORY ? EISDIR : ENOENT;
      if (error != 0) {
        if (!complain_errno(io, node->line, "cp", name, error)) return Flow::REFUSED;
        status_ = 1;
        continue;
      }
      content_source(*source_entry, &content);
      mode = source_entry->mode;
    }
    Destination to;
    if (!land(target, name, source_path, node->line, &to)) return Flow::REFUSED;
    // A file that is not there yet is a question of adding a name, one that is there a question of
    // writing to the file itself.
    if (to.error == 0)
      to.error = to.entry->type == EntryType::ABSENT ? name_denied(to.path) : write_denied(to.path, *to.entry);
    if (to.error != 0) {
      if (!complain_errno(io, node->line, "cp", to.word, to.error)) return Flow::REFUSED;
      status_ = 1;
      continue;
    }
    // The bytes belong to the file, not to the name, so writing here would change it under its
    // other names too, which may lie outside the unpack directory.
    if (to.entry->type == EntryType::FILE && to.entry->existed && to.entry->links > 1)
      return refuse_with(RefusalKind::HARD_LINK, node->line, to.path);
    // The copy's bytes are taken now: the source may change after.
    std::vector<Extent> extents;
    char block[64 * 1024];
    for (;;) {
      const ssize_t got = read_source(content, block, sizeof block);
      if (got < 0) return refuse_node(RefusalKind::UNREADABLE, node);
      if (got == 0) break;
      if (!append_scratch(block, static_cast<std::size_t>(got), &extents)) return Flow::REFUSED;
    }
    // A file that is overwritten keeps its own mode. A new one takes the source's permissions less
    // the umask, without set-id or sticky bits: 0777 under 022 becomes 0755.
    const mode_t made = to.entry->type == EntryType::FILE ? to.entry->mode : mode & 0777 & ~umask_;
    if (write_file(to.path, extents, made, node->line) != Flow::NEXT) return Flow::REFUSED;
  }
  return Flow::NEXT;
}

// Plans one rename for each source. Unlike cp it does not ask about hard links at the target,
// because a rename replaces the name and leaves the old file's bytes alone.
Planner::Flow Planner::run_mv(Fields& args, Io& io, const Node* node) {
  std::vector<std::string> names;
  Target target;
  const Opened taken = take_target(args, io, node, "mv", &names, &target);
  if (taken != Opened::DONE) return taken == Opened::FAILED ? Flow::NEXT : Flow::REFUSED;
  status_ = 0;
  for (const std::string& name : names) {
    std::string source_path;
    Entry* source_entry;
    int error;
    const Resolved resolved = resolve(name, node->line, &source_path, &source_entry, &error);
    if (resolved == Resolved::REFUSED) return Flow::REFUSED;
    if (resolved == Resolved::NULL_DEVICE) return refuse_with(RefusalKind::LEAVES_TREE, node->line, name);
    if (resolved == Resolved::ENTRY && source_entry->type == EntryType::ABSENT) error = ENOENT;
    // A directory that moves takes all beneath it along: left to a shell.
    if (resolved == Resolved::ENTRY && source_entry->type == EntryType::DIRECTORY)
      return refuse_node(RefusalKind::NEEDS_SHELL, node);
    if (error != 0) {
      if (!complain_errno(io, node->line, "mv", name, error)) return Flow::REFUSED;
      status_ = 1;
      continue;
    }
    Destination to;
    if (!land(target, name, source_path, node->line, &to)) return Flow::REFUSED;
    // A move takes a name out of one directory and puts one into another, so both must allow it.
    if (to.error == 0) to.error = name_denied(source_path) != 0 ? EACCES : name_denied(to.path);
    if (to.error != 0) {
      if (!complain_errno(io, node->line, "mv", to.word, to.error)) return Flow::REFUSED;
      status_ = 1;
      continue;
    }
    Step step;
    step.kind = StepKind::RENAME;
    step.line = node->line;
    step.path = source_path;
    step.to = to.path;
    if (plan_step(step) != Flow::NEXT) return Flow::REFUSED;
    view_.move(source_path, to.path);
  }
  return Flow::NEXT;
}

Planner::Flow Planner::run_chmod(Fields& args, Io& io, const Node* node) {
  std::size_t at = 1;
  if (at < args.size() && args[at] == "-f") ++at;
  if (at < args.size() && (args[at] == "-R" || args[at] == "--recursive")) return refuse_node(RefusalKind::NEEDS_SHELL, node);
  if (at < args.size() && args[at] == "--") ++at;
  // The word at this place is the mode even if it starts with "-", so "chmod -w f" is read as a
  // mode and a file; at least one file must follow.
  if (at + 1 >= args.size()) return refuse_node(RefusalKind::NEEDS_SHELL, node);
  const std::string& mode_text = args[at];
  status_ = 0;
  for (std::size_t i = at + 1; i < args.size(); ++i) {
    std::string path;
    Entry* entry;
    int error;
    const Resolved resolved = resolve(args[i], node->line, &path, &entry, &error);
    if (resolved == Resolved::REFUSED) return Flow::REFUSED;
    if (resolved == Resolved::NULL_DEVICE) return refuse_with(RefusalKind::SPECIAL_FILE, node->line, args[i]);
    if (resolved == Resolved::ENTRY && entry->type == EntryType::ABSENT) error = ENOENT;
    if (error != 0) {
      if (!complain_errno(io, node->line, "chmod", args[i], error)) return Flow::REFUSED;
      status_ = 1;
      continue;
    }
    mode_t mode;
    bool kept = false;
    // Worked out anew for each file, as a symbolic mode such as u+x builds on the mode the file
    // has now in the view. An invalid mode ends the whole command, where a missing file only skips
    // that file.
    if (!apply_chmod_mode(mode_text.c_str(), entry->mode, entry->type == EntryType::DIRECTORY, umask_, &mode, &kept)) {
      if (!complain(io, node->line, "chmod: " + mode_text + ": " + _("invalid mode"))) return Flow::REFUSED;
      status_ = 1;
      return Flow::NEXT;
    }
    if (has_set_id(mode)) return refuse_with(RefusalKind::SET_ID_MODE, node->line, mode_text + " " + args[i]);
    // The mode, too, is shared by all names of a file.
    if (entry->type == EntryType::FILE && entry->existed && entry->links > 1)
      return refuse_with(RefusalKind::HARD_LINK, node->line, args[i]);
    if (set_mode(path, mode, node->line) != Flow::NEXT) return Flow::REFUSED;
    // A "-" the umask held back leaves more permission than was asked, which chmod reports.
    if (kept) {
      // The same text applied with no umask is what was asked for. For "-w" on 0666 under a umask
      // of 022 the file gets 0466, and asked is 0444.
      mode_t asked;
      apply_chmod_mode(mode_text.c_str(), entry->mode, entry->type == EntryType::DIRECTORY, 0, &asked);
      char shown[96];
      std::snprintf(shown, sizeof shown, _("new mode is %04o, not %04o"), static_cast<unsigned>(mode),
                    static_cast<unsigned>(asked));
      if (!complain(io, node->line, "chmod: " + args[i] + ": " + shown)) return Flow::REFUSED;
      status_ = 1;
    }
  }
  return Flow::NEXT;
}

Planner::Flow Planner::run_touch(Fields& args, Io& io, const Node* node) {
  bool access = false, modification = false, no_create = false, timed = false;
  std::time_t when = 0;
  std::vector<std::string> names;
  bool options = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "-t") {
      if (i + 1 >= args.size() || !parse_touch_stamp(args[i + 1].c_str(), &when)) {
        if (!complain(io, node->line, "touch: " + (i + 1 < args.size() ? args[i + 1] : std::string()) + ": " +
                                          _("invalid date format")))
          return Flow::REFUSED;
        status_ = 1;
        return Flow::NEXT;
      }
      timed = true;
      ++i;
    } else if (options && is_option(arg) && arg.find_first_not_of("-amc", 1) == std::string::npos) {
      // The letters may stand together, as in "-am" or "-cm", so each is looked for by itself.
      access = access || arg.find('a') != std::string::npos;
      modification = modification || arg.find('m') != std::string::npos;
      no_create = no_create || arg.find('c') != std::string::npos;
    } else if (options && is_option(arg)) {
      return refuse_node(RefusalKind::NEEDS_SHELL, node);
    } else {
      names.push_back(arg);
    }
  }
  // The old form: a first operand of MMDDhhmm[YY] is the time, not a file.
  if (!timed && names.size() >= 2 && looks_like_old_touch_time(names[0].c_str())) {
    if (!parse_old_touch_time(names[0].c_str(), settings_->now, &when)) {
      if (!complain(io, node->line, "touch: " + names[0] + ": " + _("invalid date format")))
        return Flow::REFUSED;
      status_ = 1;
      return Flow::NEXT;
    }
    timed = true;
    names.erase(names.begin());
  }
  if (!access && !modification) access = modification = true;
  // In the order utimensat takes: access first, then modification. A time not asked for is
  // UTIME_OMIT and stays as it is; "-m" without a stamp gives UTIME_OMIT and UTIME_NOW.
  timespec times[2];
  for (int i = 0; i < 2; ++i) {
    const bool wanted = i == 0 ? access : modification;
    times[i].tv_sec = timed ? when : 0;
    times[i].tv_nsec = !wanted ? UTIME_OMIT : timed ? 0 : UTIME_NOW;
  }
  status_ = 0;
  for (const std::string& name : names) {
    std::string path;
    Entry* entry;
    int error;
    const Resolved resolved = resolve(name, node->line, &path, &entry, &error);
    if (resolved == Resolved::REFUSED) return Flow::REFUSED;
    if (resolved == Resolved::NULL_DEVICE) continue;
    if (error != 0) {
      if (!complain_errno(io, node->line, "touch", name, error)) return Flow::REFUSED;
      status_ = 1;
      continue;
    }
    if (entry->type == EntryType::ABSENT) {
      if (no_create) continue;
      if (name_denied(path) != 0) {
        if (!complain_errno(io, node->line, "touch", name, EACCES)) return Flow::REFUSED;
        status_ = 1;
        continue;
      }
      // No extents, so the file is made empty; with a stamp the step below then sets its times.
      if (write_file(path, {}, 0666 & ~umask_, node->line) != Flow::NEXT) return Flow::REFUSED;
      // A file made now has the time now already.
      if (!timed) continue;
    } else if (entry->type == EntryType::FILE && entry->existed && entry->links > 1) {
      return refuse_with(RefusalKind::HARD_LINK, node->line, name);
    }
    Step step;
    step.kind = StepKind::SET_TIMES;
    step.line = node->line;
    step.path = path;
    step.times[0] = times[0];
    step.times[1] = times[1];
    if (plan_step(step) != Flow::NEXT) return Flow::REFUSED;
  }
  return Flow::NEXT;
}

Planner::Flow Planner::run_wc(Fields& args, Io& io, const Node* node) {
  char count_kind = 0;
  std::vector<std::string> names;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if ((arg == "-c" || arg == "-l" || arg == "-w") && count_kind == 0 && names.empty()) {
      count_kind = arg[1];
    } else if (is_option(arg)) {
      return refuse_node(RefusalKind::NEEDS_SHELL, node);
    } else {
      names.push_back(arg);
    }
  }
  if (count_kind == 0 || names.size() > 1) return refuse_node(RefusalKind::NEEDS_SHELL, node);
  Source file;
  Source* use;
  const Input input = open_input(names.empty() ? "-" : names[0], io, node, "wc", &file, &use);
  if (input == Input::REFUSED) return Flow::REFUSED;
  if (input == Input::FAILED) {
    status_ = 1;
    return Flow::NEXT;
  }
  long long count = 0;
  // Kept across blocks, so a word cut by the end of one block is counted once.
  bool in_word = false;
  char block[64 * 1024];
  for (;;) {
    const ssize_t got = read_source(*use, block, sizeof block);
    if (got < 0) return refuse_node(RefusalKind::UNREADABLE, node);
    if (got == 0) break;
    if (count_kind == 'c') {
      count += got;
      continue;
    }
    for (ssize_t i = 0; i < got; ++i) {
      const char c = block[i];
      if (count_kind == 'l') {
        // Counts newlines, so a last line without one is left out: "a\nb" gives 1.
        count += c == '\n';
      } else {
        const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
        if (!space && !in_word) ++count;
        in_word = !space;
      }
    }
  }
  // The name is printed only if one was given: "3 f" for a file, "3" for the command's input.
  const std::string shown = std::to_string(count) + (names.empty() ? std::string() : " " + names[0]) + "\n";
  status_ = 0;
  return emit_text(io.out, shown) ? Flow::NEXT : Flow::REFUSED;
}

// Without -c prints a digest for each name; with it, the names are lists, whose files are opened,
// digested and compared. Both go through the digest lambda, which gives false on a read error and
// leaves hex unset.
Planner::Flow Planner::run_md5sum(Fields& args, Io& io, const Node* node) {
  bool check = false, status_only = false, quiet = false;
  std::vector<std::string> names;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-c" || arg == "--check") {
      check = true;
    } else if (arg == "--status") {
      status_only = true;
    } else if (arg == "--quiet") {
      quiet = true;
    } else if (is_option(arg)) {
      return refuse_node(RefusalKind::NEEDS_SHELL, node);
    } else {
      names.push_back(arg);
    }
  }
  if (names.empty()) names.push_back("-");
  const auto digest = [&](Source& source, char hex[33]) {
    Md5 md5;
    char block[64 * 1024];
    for (;;) {
      const ssize_t got = read_source(source, block, sizeof block);
      if (got < 0) return false;
      if (got == 0) break;
      md5_update(md5, block, static_cast<std::size_t>(got));
    }
    md5_finish(md5, hex);
    return true;
  };
  status_ = 0;
  if (!check) {
    for (const std::string& name : names) {
      Source file;
      Source* use;
      const Input input = open_input(name, io, node, "md5sum", &file, &use);
      if (input == Input::REFUSED) return Flow::REFUSED;
      if (input == Input::FAILED) {
        status_ = 1;
        continue;
      }
      char hex[33];
      if (!digest(*use, hex)) return refuse_node(RefusalKind::UNREADABLE, node);
      if (!emit_text(io.out, std::string(hex) + "  " + name + "\n")) return Flow::REFUSED;
    }
    return Flow::NEXT;
  }
  // Each line of the list: 32 hexadecimal digits, a blank, a blank or *, a name.
  int failed = 0, lines_read = 0;
  auto lines = std::make_unique<LineReader>();
  for (const std::string& list : names) {
    Source file;
    Source* use;
    const Input input = open_input(list, io, node, "md5sum", &file, &use);
    if (input == Input::REFUSED) return Flow::REFUSED;
    if (input == Input::FAILED) {
      status_ = 1;
      continue;
    }
    start_lines(*lines, *use);
    Text piece;
    while (next_line(*lines, &piece)) {
      std::string line(piece.bytes, piece.size);
      if (!line.empty() && line.back() == '\n') line.pop_back();
      // The shortest line that counts has 35 bytes: 32 digits, two separators and one byte of
      // name. Others are skipped without a word and not counted. The length is tested first, so
      // that the fixed positions exist.
      if (line.size() < 35 || line[32] != ' ' || (line[33] != ' ' && line[33] != '*') ||
          line.find_first_not_of("0123456789abcdefABCDEF") < 32)
        continue;
      ++lines_read;
      const std::string name = line.substr(34);
      std::string wanted = line.substr(0, 32);
      // md5_finish writes lower case, so the list's digits are lowered before the two are
      // compared.
      for (char& c : wanted) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
      Source member;
      Source* member_use;
      const Input opened = open_input(name, io, node, "md5sum", &member, &member_use);
      if (opened == Input::REFUSED) return Flow::REFUSED;
      std::string verdict;
      if (opened == Input::FAILED) {
        // md5sum's own words, as its list of results is read by scripts, not people.
        verdict = "FAILED open or read";
        ++failed;
      } else {
        char hex[33];
        if (!digest(*member_use, hex)) return refuse_node(RefusalKind::UNREADABLE, node);
        const bool same = wanted == hex;
        if (!same) ++failed;
        if (same && quiet) continue;
        verdict = same ? "OK" : "FAILED";
      }
      // --status hides the verdicts, but failed has been counted, so the status below still tells.
      if (!status_only && !emit_text(io.out, name + ": " + verdict + "\n")) return Flow::REFUSED;
    }
    finish_lines(*lines);
  }
  // A list without one usable line proves nothing, so it is a failure and not a success with zero
  // mismatches. This message comes even with --status.
  if (lines_read == 0) {
    if (!complain(io, node->line, "md5sum: " + std::string(_("no checksum lines found")))) return Flow::REFUSED;
    status_ = 1;
    return Flow::NEXT;
  }
  // failed counts files that could not be opened as well as those whose digest differs.
  if (failed > 0) {
    char shown[96];
    std::snprintf(shown, sizeof shown, _("%d of %d checksums did not match"), failed, lines_read);
    if (!status_only && !complain(io, node->line, std::string("md5sum: ") + shown)) return Flow::REFUSED;
    status_ = 1;
  }
  return Flow::NEXT;
}

Planner::Flow Planner::run_sum(Fields& args, Io& io, const Node* node) {
  bool system_v = false;
  std::vector<std::string> names;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-s" || args[i] == "--sysv") {
      system_v = true;
    } else if (args[i] == "-r") {
      system_v = false;
    } else if (is_option(args[i])) {
      return refuse_node(RefusalKind::NEEDS_SHELL, node);
    } else {
      names.push_back(args[i]);
    }
  }
  const bool named = !names.empty();
  if (!named) names.push_back("-");
  status_ = 0;
  for (const std::string& name : names) {
    Source file;
    Source* use;
    const Input input = open_input(name, io, node, "sum", &file, &use);
    if (input == Input::REFUSED) return Flow::REFUSED;
    if (input == Input::FAILED) {
      status_ = 1;
      continue;
    }
    BsdSum bsd;
    SysvSum sysv;
    char block[64 * 1024];
    for (;;) {
      const ssize_t got = read_source(*use, block, sizeof block);
      if (got < 0) return refuse_node(RefusalKind::UNREADABLE, node);
      if (got == 0) break;
      bsd_sum_update(bsd, block, static_cast<std::size_t>(got));
      sysv_sum_update(sysv, block, static_cast<std::size_t>(got));
    }
    char shown[64];
    // Blocks are rounded up: 12 bytes count as one and none as zero. For "hello\nworld\n" System
    // V's line begins "1104 1", and BSD's has 46769, then 1 padded to five columns.
    if (system_v)
      std::snprintf(shown, sizeof shown, "%u %llu", sysv_sum_checksum(sysv),
                    static_cast<unsigned long long>((sysv.length + 511) / 512));
    else
      std::snprintf(shown, sizeof shown, "%05u %5llu", bsd.checksum,
                    static_cast<unsigned long long>((bsd.length + 1023) / 1024));
    if (!emit_text(io.out, std::string(shown) + (named ? " " + name : std::string()) + "\n")) return Flow::REFUSED;
  }
  return Flow::NEXT;
}

// The outer loop looks for begin lines and the inner one decodes up to the end marker; both pull
// from the same reader, so an input can hold several members one after the other, with other text
// between them. What is decoded for a file is gathered first and planned as one write once the
// member ends.
Planner::Flow Planner::run_uudecode(Fields& args, Io& io, const Node* node) {
  std::string output_name;
  std::vector<std::string> names;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) {
      output_name = args[++i];
    } else if (is_option(args[i])) {
      return refuse_node(RefusalKind::NEEDS_SHELL, node);
    } else {
      names.push_back(args[i]);
    }
  }
  if (names.size() > 1) return refuse_node(RefusalKind::NEEDS_SHELL, node);
  Source file;
  Source* use;
  const std::string input_name = names.empty() ? "-" : names[0];
  const Input input = open_input(input_name, io, node, "uudecode", &file, &use);
  if (input == Input::REFUSED) return Flow::REFUSED;
  if (input == Input::FAILED) {
    status_ = 1;
    return Flow::NEXT;
  }
  auto lines = std::make_unique<LineReader>();
  start_lines(*lines, *use);
  status_ = 0;
  int members = 0;
  Text piece;
  while (next_line(*lines, &piece)) {
    std::string line(piece.bytes, piece.size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const bool base64 = line.compare(0, 13, "begin-base64 ") == 0;
    if (!base64 && line.compare(0, 6, "begin ") != 0) continue;
    // "begin MODE NAME": the mode in octal, the name the rest of the line.
    const std::size_t mode_at = base64 ? 13 : 6;
    const std::size_t space = line.find(' ', mode_at);
    mode_t mode = 0;
    // There must be a mode of at least one digit and a name of at least one byte. "644" is built
    // as 6, 52, 420, which is 0644; the limit on mode keeps the product small.
    bool valid = space != std::string::npos && space > mode_at && space + 1 < line.size();
    for (std::size_t i = mode_at; valid && i < space; ++i) {
      valid = line[i] >= '0' && line[i] <= '7' && mode <= 077777;
      mode = mode * 8 + static_cast<mode_t>(line[i] - '0');
    }
    // Text that merely starts with "begin " is not a member, so the search goes on.
    if (!valid) continue;
    ++members;
    const std::string name = output_name.empty() ? line.substr(space + 1) : output_name;
    if (has_set_id(mode)) return refuse_with(RefusalKind::SET_ID_MODE, node->line, line);
    const bool to_output = name == "-" || name == "/dev/stdout";
    std::string path;
    Entry* entry = nullptr;
    int error = 0;
    Resolved resolved = Resolved::ENTRY;
    if (!to_output) {
      resolved = resolve(name, node->line, &path, &entry, &error);
      if (resolved == Resolved::REFUSED) return Flow::REFUSED;
      if (resolved == Resolved::ENTRY && entry->type == EntryType::DIRECTORY) error = EISDIR;
      if (resolved == Resolved::ENTRY && entry->type == EntryType::FILE && entry->existed && entry->links > 1)
        return refuse_with(RefusalKind::HARD_LINK, node->line, name);
      if (resolved == Resolved::ENTRY && error == 0)
        error = entry->type == EntryType::ABSENT ? name_denied(path) : write_denied(path, *entry);
    }
    std::vector<Extent> extents;
    OpenFile decoded;
    Sink sink;
    sink.kind = SinkKind::FILE;
    sink.file = &decoded;
    // Three ways out for the decoded bytes: gathered in decoded for a file, passed to the
    // command's output for "-", or thrown away for the null device.
    if (to_output) sink = io.out;
    if (resolved == Resolved::NULL_DEVICE) sink.kind = SinkKind::DISCARD;
    bool ended = false, broken = false;
    // Passed to the decoder for each line of this member, and new for the next, so that nothing is
    // carried over between members.
    Base64State state;
    // Runs even if error is set, because the reader must be moved past this member's data to find
    // the next begin line; the error is reported after.
    while (next_line(*lines, &piece)) {
      std::string data(piece.bytes, piece.size);
      while (!data.empty() && (data.back() == '\n' || data.back() == '\r')) data.pop_back();
      if ((!base64 && data == "end") || (base64 && data == "====")) {
        ended = true;
        break;
      }
      unsigned char bytes[MOST_DECODED_LINE];
      const int size = base64 ? decode_base64_line(state, data.data(), data.size(), bytes)
                              : decode_uu_line(data.data(), data.size(), bytes);
      if (size < 0) {
        broken = true;
        break;
      }
      if (!emit(sink, reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size))) return Flow::REFUSED;
    }
    if (error != 0) {
      if (!complain_errno(io, node->line, "uudecode", name, error)) return Flow::REFUSED;
      status_ = 1;
      continue;
    }
    if (!to_output && resolved == Resolved::ENTRY) {
      const mode_t made = mode & 0777 & ~umask_;
      // Asked before write_file, which makes the view show a file there in either case.
      const bool existed_as_file = entry->type == EntryType::FILE;
      if (write_file(path, decoded.extents, made, node->line) != Flow::NEXT) return Flow::REFUSED;
      // write_file left an existing file's mode alone, while uudecode gives the file the mode of
      // the begin line.
      if (existed_as_file && set_mode(path, made, node->line) != Flow::NEXT) return Flow::REFUSED;
    }
    // What was decoded before the bad line has been planned by now and stays. A broken line ends
    // the search for members; a missing end line means the input has run out.
    if (broken || !ended) {
      if (!complain(io, node->line, "uudecode: " + input_name + ": " +
                                        (broken ? _("a line that is not encoded") : _("no end line"))))
        return Flow::REFUSED;
      status_ = 1;
      if (broken) break;
    }
  }
  if (lines->failed) return refuse_node(RefusalKind::UNREADABLE, node);
  finish_lines(*lines);
  if (members == 0) {
    if (!complain(io, node->line, "uudecode: " + input_name + ": " + _("no begin line"))) return Flow::REFUSED;
    status_ = 1;
  }
  return Flow::NEXT;
}

}  // namespace peelarc::noshell

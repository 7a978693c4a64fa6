// The planner's words: parameters, command substitution, field splitting
// and patterns matched against the view, the variables themselves, and
// where a path leads.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <unistd.h>
#include <string>

#include "unpacker/noshell/dialect.h"
#include "unpacker/noshell/planner.h"

namespace peelarc::noshell {
namespace {

bool is_glob_byte(char c) { return c == '*' || c == '?' || c == '['; }

// The field being built from a word's parts: its bytes, the same bytes as
// a pattern (quoted ones escaped), and whether an unquoted pattern byte
// is in it.
struct FieldBuilder {
  std::string text;
  std::string pattern;
  bool has_glob = false;
  bool started = false;  // quotes make a field even when empty

  // Keeps text and pattern in step. A quoted a*b gives the text a*b and the pattern a\*b and
  // leaves has_glob alone; the same bytes unquoted go into both as they stand and set has_glob.
  void add(const char* bytes, std::size_t size, bool quoted) {
    text.append(bytes, size);
    for (std::size_t i = 0; i < size; ++i) {
      const char c = bytes[i];
      if (quoted && (is_glob_byte(c) || c == '\\' || c == ']')) pattern.push_back('\\');
      if (!quoted && is_glob_byte(c)) has_glob = true;
      pattern.push_back(c);
    }
  }

  void clear() {
    text.clear();
    pattern.clear();
    has_glob = false;
    started = false;
  }
};

}  // namespace

// ---- variables

const Planner::Variable* Planner::variable(const std::string& name) const {
  // The pointer leads into variables_ itself, so it must not be used after unset_variable has
  // erased the name.
  auto found = variables_.find(name);
  return found == variables_.end() ? nullptr : &found->second;
}

bool Planner::set_variable(const std::string& name, const std::string& value, long line) {
  // Both limits are checked before anything is recorded, so a refused assignment leaves the
  // variables and the undo list as they were.
  if (value.size() > MOST_VALUE_BYTES) {
    refuse_with(RefusalKind::BIG_VALUE, line, name + "=" + value.substr(0, 40));
    return false;
  }
  auto found = variables_.find(name);
  // Only a new name can meet this limit; one that exists can still be changed. With 40 variables
  // from the environment, a new name is refused once variables_ holds 296.
  if (found == variables_.end() &&
      static_cast<int>(variables_.size()) - environment_count_ >= MOST_VARIABLES) {
    refuse_with(RefusalKind::MANY_VARIABLES, line, name);
    return false;
  }
  // Inside a subshell the first change to a name saves what it was, and whether it was there at
  // all. The insert reports false for a name already saved at this level, so later changes do not
  // overwrite the oldest value.
  if (!subshells_.empty() && undo_names_.back().insert(name).second)
    undo_.push_back({name, found != variables_.end(), found != variables_.end() ? found->second : Variable()});
  Variable& variable = found != variables_.end() ? found->second : variables_[name];
  variable.value = value;
  variable.set = true;
  return true;
}

bool Planner::unset_variable(const std::string& name) {
  auto found = variables_.find(name);
  // Unsetting a name that is not there is a success, and it leaves nothing to undo.
  if (found == variables_.end()) return true;
  // The old value has to be copied before the erase below destroys it.
  if (!subshells_.empty() && undo_names_.back().insert(name).second) undo_.push_back({name, true, found->second});
  variables_.erase(found);
  return true;
}

std::string Planner::field_separators() const {
  const Variable* ifs = variable("IFS");
  // An unset IFS means blank, tab and line feed, while an IFS set to nothing gives an empty
  // string, with which no value is split.
  return ifs != nullptr && ifs->set ? ifs->value : std::string(" \t\n");
}

// Gives whether the parameter is set, which the operators in parameter() turn on. The value is
// emptied first, so an unset parameter reads as an empty string.
bool Planner::value_of(const WordPart* part, std::string* value) {
  const std::string name(part->text, part->size);
  value->clear();
  if (name[0] >= '0' && name[0] <= '9') {
    // A number too big for unsigned long comes back as ULONG_MAX, which is beyond the positional
    // parameters and so counts as unset.
    const unsigned long index = std::strtoul(name.c_str(), nullptr, 10);
    if (index == 0) {
      *value = "sh";
      return true;
    }
    // $1 is positional_[0]. Zero was dealt with above, so index - 1 cannot wrap.
    if (index > positional_.size()) return false;
    *value = positional_[index - 1];
    return true;
  }
  if (name == "?") {
    *value = std::to_string(status_);
    return true;
  }
  if (name == "#") {
    *value = std::to_string(positional_.size());
    return true;
  }
  if (name == "-") {
    *value = "s";
    return true;
  }
  if (name == "@" || name == "*") {
    const std::string separators = field_separators();
    // With IFS=: and the parameters a and b, $* gives a:b and $@ gives a and b with a blank
    // between.
    const std::string joint = name == "*" && !separators.empty() ? separators.substr(0, 1) : " ";
    for (std::size_t i = 0; i < positional_.size(); ++i) {
      if (i > 0) *value += joint;
      *value += positional_[i];
    }
    // With no positional parameters both count as unset, so ${@-x} gives x.
    return !positional_.empty();
  }
  const Variable* found = variable(name);
  // An entry whose set is false has no value and counts as unset, like a name that is missing.
  if (found == nullptr || !found->set) return false;
  *value = found->value;
  return true;
}

Planner::Flow Planner::parameter(WordPart* part, std::string* value, bool* is_set, Io& io) {
  *is_set = value_of(part, value);
  // The colon makes an empty value count as an unset one: with X empty, ${X:-w} gives w and ${X-w}
  // gives the empty string.
  const bool empty_counts = part->colon && value->empty();
  switch (part->op) {
    case ParameterOp::PLAIN:
      return Flow::NEXT;
    case ParameterOp::DEFAULT:
    case ParameterOp::ASSIGN: {
      if (*is_set && !empty_counts) return Flow::NEXT;
      // The operand is expanded only once it is needed, so a command substitution inside it does
      // not run when the parameter has a value.
      const Flow flow = expand_plain(part->operand, value, io);
      if (flow != Flow::NEXT) return flow;
      if (part->op == ParameterOp::ASSIGN) {
        const std::string name(part->text, part->size);
        // Positional and special parameters cannot be assigned, so ${1=x} is refused when $1 is
        // unset; when it is set, this line is not reached.
        if (!Reader::is_name(name.data(), name.size())) return refuse_with(RefusalKind::NEEDS_SHELL, part->line, "${" + name + "=");
        if (!set_variable(name, *value, part->line)) return Flow::REFUSED;
      }
      return Flow::NEXT;
    }
    case ParameterOp::ALTERNATIVE:
      // The reverse of the default: with X=a, ${X+w} gives w, and with X unset it gives nothing.
      if (!*is_set || empty_counts) {
        value->clear();
        return Flow::NEXT;
      }
      return expand_plain(part->operand, value, io);
  }
  return Flow::NEXT;
}

// ---- words

Planner::Flow Planner::expand_word(Word* word, Expansion mode, Fields* fields, Io& io) {
  // The parts of a word pile up in one field until a separator or the word's end finishes it, so
  // neighbours join across quotes. With X holding "1 2", a$X"b" gives the two fields a1 and 2b.
  FieldBuilder field;
  const std::string separators = mode == Expansion::FIELDS ? field_separators() : std::string();
  const auto finish = [&]() -> Flow {
    // An unquoted expansion that comes to nothing leaves no field, while "" sets started and
    // leaves an empty one.
    if (!field.started && field.text.empty()) return Flow::NEXT;
    if (static_cast<int>(fields->size()) >= MOST_FIELDS) return refuse_with(RefusalKind::MANY_FIELDS, word->line, "");
    if (mode == Expansion::FIELDS && field.has_glob) {
      // The clear comes after the call because glob is handed the builder's own strings, not yet
      // done with.
      const Flow flow = glob(field.pattern, field.text, fields, word->line);
      field.clear();
      return flow;
    }
    // A pattern keeps its escapes, so that a quoted * still matches only a star; the other modes
    // give the plain bytes.
    fields->push_back(mode == Expansion::PATTERN ? field.pattern : field.text);
    field.clear();
    return Flow::NEXT;
  };
  const auto check_size = [&]() -> Flow {
    // The limit is on one field and is looked at after bytes were added, so a field may overshoot
    // by the piece just added before it is refused.
    if (field.text.size() <= MOST_VALUE_BYTES) return Flow::NEXT;
    return refuse_with(RefusalKind::BIG_VALUE, word->line, field.text.substr(0, 40));
  };
  // An unquoted expansion's value is split where the separators stand.
  const auto add_split = [&](const std::string& value) -> Flow {
    // Without field splitting the value stays whole. It goes in as unquoted, so in a pattern a *
    // that came from a variable is still a wildcard.
    if (mode != Expansion::FIELDS) {
      field.add(value.data(), value.size(), false);
      return check_size();
    }
    std::size_t at = 0;
    while (at < value.size()) {
      const char c = value[at];
      if (separators.find(c) == std::string::npos) {
        // Added as unquoted, so a * inside a variable's value can still match file names.
        field.add(&c, 1, false);
        ++at;
        continue;
      }
      const bool blank = c == ' ' || c == '\t' || c == '\n';
      Flow flow;
      if (blank) {
        if ((flow = finish()) != Flow::NEXT) return flow;
        // A run of blank separators is one break, and finish drops a field that never began: " a
        // b " gives a and b, with no empty field at either end.
        while (at < value.size() && (value[at] == ' ' || value[at] == '\t' || value[at] == '\n') &&
               separators.find(value[at]) != std::string::npos)
          ++at;
        continue;
      }
      // A separator that is no blank ends a field even when it is empty.
      field.started = true;
      // With IFS=: the value a::b gives a, an empty field and b. A value a: gives only a, since
      // nothing starts a field after its last separator.
      if ((flow = finish()) != Flow::NEXT) return flow;
      ++at;
    }
    return check_size();
  };
  // A parameter's or a command's output: kept whole where quoted, else split.
  const auto add_expanded = [&](const std::string& value, bool quoted) -> Flow {
    if (!quoted) return add_split(value);
    // Added as quoted, so pattern bytes in the value are escaped and match only themselves;
    // started then keeps the field even when the value is empty.
    field.add(value.data(), value.size(), true);
    field.started = true;
    return check_size();
  };
  for (WordPart* part = word->parts; part != nullptr; part = part->next) {
    Flow flow = Flow::NEXT;
    switch (part->kind) {
      case PartKind::TEXT:
        field.add(part->text, part->size, part->quoted);
        // The word's own text is never split; quoted text begins a field even with no bytes in it.
        if (part->quoted) field.started = true;
        flow = check_size();
        break;
      case PartKind::PARAMETER: {
        if (mode == Expansion::FIELDS && part->quoted && part->op == ParameterOp::PLAIN && part->size == 1 &&
            part->text[0] == '@') {
          // "$@": every positional parameter a field of its own.
          for (std::size_t i = 0; i < positional_.size() && flow == Flow::NEXT; ++i) {
            // A field ends only between two parameters, so the first joins what stands before and
            // the last what follows: with a and b, x"$@"y gives xa and by. With no parameters the
            // loop adds nothing, and "$@" alone gives no field.
            if (i > 0) flow = finish();
            field.add(positional_[i].data(), positional_[i].size(), true);
            field.started = true;
          }
          break;
        }
        std::string value;
        bool is_set;
        flow = parameter(part, &value, &is_set, io);
        if (flow != Flow::NEXT) break;
        // Whether the parameter was set no longer matters here: parameter() has applied the
        // operator, and an unset one arrives as an empty string.
        flow = add_expanded(value, part->quoted);
        break;
      }
      case PartKind::SUBSTITUTION:
      case PartKind::BACKQUOTE: {
        std::string value;
        flow = run_substitution(part, io, &value);
        if (flow != Flow::NEXT) break;
        flow = add_expanded(value, part->quoted);
        break;
      }
    }
    if (flow != Flow::NEXT) return flow;
  }
  // No separator follows the last field, so it is finished here.
  const Flow flow = finish();
  if (flow != Flow::NEXT || mode == Expansion::FIELDS) return flow;
  // Outside a command's words a word is always one string, even an empty one.
  if (fields->empty()) fields->push_back(std::string());
  return Flow::NEXT;
}

Planner::Flow Planner::expand_words(Word* words, Fields* fields, Io& io) {
  // Words are expanded from left to right into the same list, so a value that ${X=1} assigns in
  // one word is seen by the words after it.
  for (Word* word = words; word != nullptr; word = word->next) {
    const Flow flow = expand_word(word, Expansion::FIELDS, fields, io);
    if (flow != Flow::NEXT) return flow;
  }
  return Flow::NEXT;
}

Planner::Flow Planner::expand_plain(Word* word, std::string* text, Io& io) {
  // PLAIN never splits, so expand_word gives exactly one field here. A null word, as an absent
  // operand, gives an empty string.
  Fields fields;
  text->clear();
  if (word == nullptr) return Flow::NEXT;
  const Flow flow = expand_word(word, Expansion::PLAIN, &fields, io);
  if (flow != Flow::NEXT) return flow;
  for (const std::string& field : fields) *text += field;
  return Flow::NEXT;
}

// Matching goes by pattern, with its escapes, while the fields are made from text, which is the
// word as it reads without quotes.
Planner::Flow Planner::glob(const std::string& pattern, const std::string& text, Fields* fields, long line) {
  // Only the last component may be a pattern: the directories before it are named.
  const std::size_t slash = pattern.rfind('/');
  const std::string directory_pattern = slash == std::string::npos ? "" : pattern.substr(0, slash);
  for (std::size_t i = 0; i < directory_pattern.size(); ++i) {
    if (directory_pattern[i] == '\\') {
      ++i;
      continue;
    }
    if (is_glob_byte(directory_pattern[i])) return refuse_with(RefusalKind::NEEDS_SHELL, line, text);
  }
  const std::string base = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  const std::size_t text_slash = text.rfind('/');
  const std::string written_directory = text_slash == std::string::npos ? "" : text.substr(0, text_slash + 1);
  std::vector<std::string> names;
  std::string directory;
  Entry* entry;
  int error = 0;
  const Refusal kept = refusal_;
  const Resolved resolved =
      resolve(written_directory.empty() ? "." : written_directory, line, &directory, &entry, &error);
  if (resolved == Resolved::REFUSED) return Flow::REFUSED;
  refusal_ = kept;
  std::vector<std::string> matched;
  // A directory that is missing or cannot be listed is no error; it yields no match.
  if (resolved == Resolved::ENTRY && entry->type == EntryType::DIRECTORY && view_.list(directory, &names) == 0) {
    // FNM_PERIOD makes a leading dot match only a dot, so * passes over .profile.
    for (const std::string& name : names)
      if (::fnmatch(base.c_str(), name.c_str(), FNM_PERIOD) == 0) matched.push_back(written_directory + name);
  }
  // A pattern that matches nothing stands as the word itself, as in sh.
  if (matched.empty()) {
    fields->push_back(text);
    return Flow::NEXT;
  }
  if (fields->size() + matched.size() > static_cast<std::size_t>(MOST_FIELDS))
    return refuse_with(RefusalKind::MANY_FIELDS, line, "");
  fields->insert(fields->end(), matched.begin(), matched.end());
  return Flow::NEXT;
}

// ---- paths

Planner::Resolved Planner::resolve(const std::string& word, long line, std::string* path, Entry** entry, int* error) {
  *error = 0;
  // Joins the word to cwd_ as text and then asks the view about the result. REFUSED has recorded a
  // refusal, FAILED has left an errno value in error for the caller, NULL_DEVICE sets no path, and
  // only ENTRY promises a usable entry.
  path->clear();
  if (word.empty()) {
    *error = ENOENT;
    return Resolved::FAILED;
  }
  // This has to come before the test for absolute paths, which would refuse it.
  if (word == "/dev/null") return Resolved::NULL_DEVICE;
  if (word == "/dev/tty") {
    refuse_with(RefusalKind::TERMINAL_READ, line, word);
    return Resolved::REFUSED;
  }
  if (word[0] == '/') {
    refuse_with(RefusalKind::LEAVES_TREE, line, word);
    return Resolved::REFUSED;
  }
  // The current directory's components, then the word's, with . and .. taken as they come.
  std::vector<std::string> components;
  // An empty cwd_ is the unpack directory itself and adds no components.
  for (std::size_t from = 0; from < cwd_.size();) {
    const std::size_t slash = cwd_.find('/', from);
    components.push_back(cwd_.substr(from, slash == std::string::npos ? std::string::npos : slash - from));
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  // Noted now, because the loop below drops empty components and x/ would look the same as x.
  const bool must_be_directory = word.back() == '/';
  for (std::size_t from = 0; from <= word.size();) {
    std::size_t slash = word.find('/', from);
    if (slash == std::string::npos) slash = word.size();
    const std::string component = word.substr(from, slash - from);
    from = slash + 1;
    // Doubled slashes and dots vanish: a//./b gives a and b.
    if (component.empty() || component == ".") continue;
    if (component.size() > 255) {
      *error = ENAMETOOLONG;
      return Resolved::FAILED;
    }
    if (component != "..") {
      components.push_back(component);
      continue;
    }
    // From directory a, the word ../../x removes a with its first .. and finds nothing left for
    // the second, so it is refused.
    if (components.empty()) {
      refuse_with(RefusalKind::LEAVES_TREE, line, word);
      return Resolved::REFUSED;
    }
    // "dir/.." is the directory's parent only where dir is a directory.
    std::string so_far;
    for (const std::string& part : components) so_far += (so_far.empty() ? "" : "/") + part;
    Entry* passed;
    const int failure = view_.look(so_far, &passed);
    // On disk, link/.. is the parent of the link's target, while dropping a component gives the
    // parent of the link, so a link passed on the way is refused.
    if (failure == ELOOP || (failure == 0 && passed->type == EntryType::LINK)) {
      refuse_with(RefusalKind::SYMBOLIC_LINK, line, word);
      return Resolved::REFUSED;
    }
    if (failure != 0 || passed->type != EntryType::DIRECTORY) {
      *error = failure != 0 ? failure : passed->type == EntryType::ABSENT ? ENOENT : ENOTDIR;
      return Resolved::FAILED;
    }
    components.pop_back();
  }
  // Depth is counted after each .. has been taken, so a/../b counts as one.
  if (static_cast<int>(components.size()) > MOST_PATH_DEPTH) {
    refuse_with(RefusalKind::DEEP_PATH, line, word);
    return Resolved::REFUSED;
  }
  for (const std::string& part : components) *path += (path->empty() ? "" : "/") + part;
  if (path->size() >= MOST_PATH_BYTES) {
    refuse_with(RefusalKind::LONG_PATH, line, word);
    return Resolved::REFUSED;
  }
  // The path is empty when the word leads to the unpack directory itself, as . does from there.
  const int failure = view_.look(*path, entry);
  if (failure == ELOOP || (failure == 0 && (*entry)->type == EntryType::LINK)) {
    refuse_with(RefusalKind::SYMBOLIC_LINK, line, word);
    return Resolved::REFUSED;
  }
  if (failure != 0) {
    *error = failure;
    return Resolved::FAILED;
  }
  if ((*entry)->type == EntryType::SPECIAL) {
    refuse_with(RefusalKind::SPECIAL_FILE, line, word);
    return Resolved::REFUSED;
  }
  // A trailing slash asks for a directory: file/ fails with ENOTDIR and a missing x/ with ENOENT.
  if (must_be_directory && (*entry)->type != EntryType::DIRECTORY) {
    *error = (*entry)->type == EntryType::ABSENT ? ENOENT : ENOTDIR;
    return Resolved::FAILED;
  }
  // The entry may still be of type ABSENT, so a caller that needs the file to exist has to look at
  // its type.
  return Resolved::ENTRY;
}

int Planner::write_denied(const std::string& path, const Entry& entry) {
  // Root may write whatever the mode bits say, so they are not looked at.
  if (::geteuid() == 0) return 0;
  const bool directory = entry.type == EntryType::DIRECTORY;
  // What the plan made or changed has the mode the plan gave it, and is ours.
  if (!entry.existed || entry.planned) {
    // Changing names in a directory takes write and search permission together, and a file takes
    // write alone. A planned directory of mode 0555 has only 0100 of the wanted 0300 and is
    // denied.
    const mode_t wanted = directory ? 0300 : 0200;
    return (entry.mode & wanted) == wanted ? 0 : EACCES;
  }
  const char* leaf;
  const int parent = open_parent_beneath(settings_->resolver, settings_->root, path.c_str(), &leaf);
  // What cannot be asked is left for the applying to find.
  if (parent < 0) return 0;
  // An empty leaf means the opened directory itself. AT_EACCESS asks for the effective user, the
  // one that writes will be made as; without it the real user would be asked.
  const int allowed = ::faccessat(parent, *leaf != '\0' ? leaf : ".", directory ? W_OK | X_OK : W_OK, AT_EACCESS);
  ::close(parent);
  return allowed == 0 ? 0 : EACCES;
}

int Planner::name_denied(const std::string& path) {
  // Making or removing a name needs permission on its directory, not on the file: a/b/c asks about
  // a/b, and a plain c about the unpack directory.
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash);
  Entry* entry;
  if (view_.look(directory, &entry) != 0 || entry->type != EntryType::DIRECTORY) return 0;
  return write_denied(directory, *entry);
}

}  // namespace peelarc::noshell

// The plan's steps and the check of the whole plan.
#include "unpacker/noshell/plan.h"

#include <cerrno>
#include <cstdio>
#include <set>
#include <sys/stat.h>

#include "unpacker/noshell/dialect.h"
#include "unpacker/noshell/modes.h"

namespace peelarc::noshell {
namespace {

// Splits path at each slash and tests every component. "a/b" passes; "a//b" gives an empty
// component and fails, as do "." and "..", since a path that kept them could name a place other
// than the one its text shows. Simulation compares paths as plain strings, so one file must have
// one spelling.
bool normalized(const std::string& path) {
  if (path.empty() || path.size() >= MOST_PATH_BYTES || path.front() == '/' || path.back() == '/') return false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = path.find('/', from);
    const std::string component = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (component.empty() || component == "." || component == ".." || component.size() > 255) return false;
    if (slash == std::string::npos) return true;
    from = slash + 1;
  }
}

bool refuse_step(Refusal* refusal, RefusalKind kind, const Step& step, const std::string& path) {
  return refuse(*refusal, kind, step.line, path.data(), path.size());
}

// What the check knows of a path once earlier steps have run: made (or
// taken over) by the plan, gone, or as the directory has it.
class Simulation {
 public:
  Simulation(int root, Resolver resolver) : root_(root), resolver_(resolver) {}

  // Moves path from gone_ to made_; removed() does the reverse, so a path stands in at most one of
  // the two sets and the latest step decides.
  void made(const std::string& path) {
    made_.insert(path);
    gone_.erase(path);
  }
  void removed(const std::string& path) {
    gone_.insert(path);
    made_.erase(path);
  }

  // Checks the directories on the way to path, and path itself when it is
  // there and the plan did not make it: changing says its content, mode or
  // times change. Gives true, or false with refusal.
  bool check(const Step& step, const std::string& path, bool changing, Refusal* refusal) {
    // Takes ever longer prefixes: for "a/b/c" these are "a", "a/b" and "a/b/c".
    std::size_t from = 0;
    for (;;) {
      const std::size_t slash = path.find('/', from);
      const std::string prefix = slash == std::string::npos ? path : path.substr(0, slash);
      // Below what the plan made, nothing else can be there yet.
      if (made_.count(prefix) != 0 || gone_.count(prefix) != 0) return true;
      struct stat st;
      if (stat_beneath(resolver_, root_, prefix.c_str(), &st) != 0) return true;
      // Tested before the last component is told from the rest, so a link is refused at the end of
      // the path and on the way to it alike.
      if (S_ISLNK(st.st_mode)) return refuse_step(refusal, RefusalKind::SYMBOLIC_LINK, step, path);
      if (slash == std::string::npos) {
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return refuse_step(refusal, RefusalKind::SPECIAL_FILE, step, path);
        // Content, mode and times belong to the file and not to one name, so changing them here
        // would also show under its other names. A rename or removal touches just the name and
        // passes changing as false.
        if (changing && S_ISREG(st.st_mode) && st.st_nlink > 1)
          return refuse_step(refusal, RefusalKind::HARD_LINK, step, path);
        return true;
      }
      // Beneath something that is not a directory there can be nothing more to look at.
      if (!S_ISDIR(st.st_mode)) return true;
      from = slash + 1;
    }
  }

 private:
  int root_;
  Resolver resolver_;
  std::set<std::string> made_, gone_;
};

}  // namespace

// Leaves most_written as it was; whoever reuses the plan sets the limit anew.
void Plan::clear() {
  steps.clear();
  extents.clear();
  written = 0;
}

bool Plan::add(const Step& step) {
  if (steps.size() >= static_cast<std::size_t>(MOST_PLAN_STEPS)) return false;
  steps.push_back(step);
  return true;
}

// Walks the steps in order and records each one's effect in the simulation after checking it, so a
// later step is judged against the tree as the earlier ones leave it.
bool check_plan(const Plan& plan, int root, Resolver resolver, Refusal* refusal) {
  if (plan.steps.size() > static_cast<std::size_t>(MOST_PLAN_STEPS)) {
    refuse(*refusal, RefusalKind::MANY_STEPS, plan.steps.back().line, "", 0);
    return false;
  }
  if (plan.written > plan.most_written) {
    char shown[32];
    std::snprintf(shown, sizeof shown, "%lld", plan.most_written);
    refuse(*refusal, RefusalKind::MUCH_OUTPUT, plan.steps.empty() ? 1 : plan.steps.back().line, shown, sizeof shown);
    return false;
  }
  Simulation simulation(root, resolver);
  for (const Step& step : plan.steps) {
    // These two write to a stream and have no path to hold to the rules.
    if (step.kind == StepKind::PRINT || step.kind == StepKind::COMPLAIN) continue;
    for (const std::string* path : {&step.path, &step.to}) {
      // The address tells which of the two strings is at hand; to is meaningful for a rename and
      // is otherwise left empty, which normalized would reject.
      if (path == &step.to && step.kind != StepKind::RENAME) continue;
      if (!normalized(*path)) return refuse_step(refusal, RefusalKind::LEAVES_TREE, step, *path);
    }
    if ((step.kind == StepKind::MAKE_DIRECTORY || step.kind == StepKind::WRITE_FILE ||
         step.kind == StepKind::APPEND_FILE || step.kind == StepKind::SET_MODE) &&
        has_set_id(step.mode))
      return refuse_step(refusal, RefusalKind::SET_ID_MODE, step, step.path);
    const bool changing = step.kind != StepKind::RENAME && step.kind != StepKind::REMOVE;
    if (!simulation.check(step, step.path, changing, refusal)) return false;
    if (step.kind == StepKind::RENAME && !simulation.check(step, step.to, false, refusal)) return false;
    // SET_MODE and SET_TIMES neither add nor take away a name, so they fall to the default.
    switch (step.kind) {
      case StepKind::MAKE_DIRECTORY:
      case StepKind::WRITE_FILE:
      case StepKind::APPEND_FILE:
        simulation.made(step.path);
        break;
      case StepKind::RENAME:
        simulation.removed(step.path);
        simulation.made(step.to);
        break;
      case StepKind::REMOVE:
        simulation.removed(step.path);
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace peelarc::noshell

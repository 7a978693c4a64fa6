#pragma once

// The plan of one archive: the steps that carry it out, in order, each
// naming the script line that asked for it, with every byte they write
// kept in the scratch file. The planner makes it; check_plan holds it, as
// a whole, to the dialect's rules against the directory as it is; only a
// plan that passes is applied.

#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

#include "unpacker/noshell/beneath.h"
#include "unpacker/noshell/refusal.h"
#include "unpacker/noshell/scratch.h"

namespace peelarc::noshell {

enum class StepKind {
  MAKE_DIRECTORY,  // path, mode (the umask applies unless exact_mode)
  WRITE_FILE,      // path made or emptied, then content; mode if it is made
  APPEND_FILE,     // content added to path (made, with mode, if absent)
  SET_MODE,        // path gets mode
  SET_TIMES,       // path gets times (UTIME_OMIT where one is kept, UTIME_NOW for now)
  RENAME,          // path becomes to
  REMOVE,          // path goes
  PRINT,           // content to standard output (stream 1) or error (2)
  COMPLAIN,        // what sh would report, in message, on stream
};

struct Step {
  StepKind kind = StepKind::PRINT;
  long line = 0;  // the script line that planned it
  std::string path;
  std::string to;
  mode_t mode = 0;
  bool exact_mode = false;  // MAKE_DIRECTORY: the mode as given, not under the umask
  int stream = 1;
  std::size_t first_extent = 0;  // content: extents[first_extent, first_extent + extent_count)
  std::size_t extent_count = 0;
  timespec times[2] = {};
  std::string message;
};

struct Plan {
  std::vector<Step> steps;
  std::vector<Extent> extents;
  long long written = 0;       // bytes written into files and to the output
  long long most_written = 0;  // the archive's limit on them

  void clear();
  // Adds a step; gives false when the plan already holds MOST_PLAN_STEPS.
  bool add(const Step& step);
};

// Holds every step to the rules: paths relative, normalized and short; no
// set-ID mode; no more bytes and steps than the limits; and, in the
// directory as it is, no link, device, FIFO or socket where a step goes,
// and no file with other hard links that a step would change. Gives true,
// or false with refusal naming the step's line and path.
bool check_plan(const Plan& plan, int root, Resolver resolver, Refusal* refusal);

}  // namespace peelarc::noshell

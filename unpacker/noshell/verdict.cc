// The verdict of --list --no-shell.
#include "unpacker/noshell/verdict.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "unpacker/noshell/planner.h"
#include "unpacker/program.h"
#include "unpacker/spool.h"

extern char** environ;

namespace peelarc::noshell {

bool unpacks_without_shell(int fd, off_t start, off_t end, long first_line, bool overwrite, char* reason,
                           std::size_t size) {
  // Made on first use: a listing without --no-shell never pays for them.
  static std::unique_ptr<Planner> planner;
  // The planner, text and plan are kept and reused from call to call, so calls must not overlap.
  static std::unique_ptr<ScriptText> text;
  static Plan plan;
  static int root = -1;
  // A planner that is set marks the preparation as done; the failure branch clears it again, so
  // the next call starts the preparation afresh.
  if (planner == nullptr) {
    planner = std::make_unique<Planner>();
    text = std::make_unique<ScriptText>();
    root = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0 || !planner->prepare(spool_directory(std::getenv("TMP")))) {
      Refusal refusal;
      refusal.errnum = errno;
      refuse(refusal, RefusalKind::UNREADABLE, 1, "", 0);
      describe_refusal(refusal, first_line, reason, size);
      planner.reset();
      return false;
    }
  }
  text->open_range(fd, start, end);
  PlanSettings settings;
  settings.root = root;
  settings.resolver = chosen_resolver();
  settings.overwrite = overwrite;
  // umask can only be read by setting it, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  settings.umask = mask;
  settings.now = std::time(nullptr);
  settings.environment = environ;
  Refusal refusal;
  bool planned = planner->plan(*text, settings, &plan);
  if (!planned) refusal = planner->refusal();
  // The check runs only on a finished plan. A refusal from either step lands in the same record,
  // so one call below words them both, and reason is left untouched on success.
  if (planned && !check_plan(plan, root, settings.resolver, &refusal)) planned = false;
  if (!planned) describe_refusal(refusal, first_line, reason, size);
  return planned;
}

}  // namespace peelarc::noshell

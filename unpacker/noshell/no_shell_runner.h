#pragma once

// The runner of --no-shell: the third way an archive's script can go. It
// takes the script itself, into an unnamed file in the spool directory,
// and when the hand-off waits for it reads, plans, checks and applies the
// archive (planner.h, plan.h, applier.h), so that nothing from the archive
// runs. An archive outside the dialect is refused with one diagnostic,
// writing nothing, or, where the driver gave it a fallback runner (the
// confined shell under --confine), handed to that runner whole.

#include <cstdio>

#include "unpacker/noshell/plan.h"
#include "unpacker/noshell/planner.h"
#include "unpacker/noshell/script_text.h"
#include "unpacker/script_runner.h"

namespace peelarc {

class NoShellRunner final : public ScriptRunner {
 public:
  // Keeps scripts and planned bytes in spool_dir; gives an archive that
  // needs a shell to fallback when it is not null.
  NoShellRunner(const char* spool_dir, ScriptRunner* fallback);
  ~NoShellRunner();
  NoShellRunner(const NoShellRunner&) = delete;
  NoShellRunner& operator=(const NoShellRunner&) = delete;

  // Gives a descriptor of the script file to copy the archive into; a
  // spool that cannot be made ends the program, naming it.
  ShellStartFailure start(bool overwrite, ShellProcess* shell) override;

  // Carries the archive out, refuses it, or hands it to the fallback.
  void wait(ShellProcess* shell) override;

  // Whether an archive was refused, or failed on its way into the directory.
  bool refused_any() const { return refused_any_; }

 private:
  // The line of the input the script's first line is, counted when a message first needs it.
  long first_line();
  void run_fallback(off_t size);
  void report_refusal(const noshell::Refusal& refusal);

  static void complain(void* context, long line, int stream, const char* message);
  static void failed(void* context, long line, const char* path, int errnum);

  const char* spool_dir_;
  ScriptRunner* fallback_;
  int script_fd_ = -1;
  int root_ = -1;
  bool output_terminal_ = false, error_terminal_ = false;
  bool refused_any_ = false;
  // The archive at hand.
  bool overwrite_ = false;
  const char* display_name_ = "";
  std::FILE* source_ = nullptr;
  long script_start_ = 0;
  long first_line_ = 0;  // 0 until counted
  noshell::ScriptText text_;
  noshell::Planner planner_;
  noshell::Plan plan_;
};

}  // namespace peelarc

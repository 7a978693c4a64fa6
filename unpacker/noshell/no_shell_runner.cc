// --no-shell's runner: the script into a file of its own, then read, plan,
// check and apply, or refuse, or hand over to the confined shell.
#include "unpacker/noshell/no_shell_runner.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "unpacker/display_text.h"
#include "unpacker/noshell/applier.h"
#include "unpacker/noshell/beneath.h"
#include "unpacker/program.h"
#include "unpacker/spool.h"

extern char** environ;

namespace peelarc {
namespace {

// Bytes read at a time to count the lines before a script, and to hand a
// script to the fallback.
constexpr std::size_t BLOCK = 64 * 1024;

// The mask sh would create files under: the one peelarc runs with.
mode_t current_umask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

}  // namespace

NoShellRunner::NoShellRunner(const char* spool_dir, ScriptRunner* fallback)
    : spool_dir_(spool_dir), fallback_(fallback) {}

NoShellRunner::~NoShellRunner() {
  if (script_fd_ >= 0) ::close(script_fd_);
  if (root_ >= 0) ::close(root_);
}

ShellStartFailure NoShellRunner::start(bool overwrite, ShellProcess* shell) {
  if (script_fd_ < 0) {
    char* name = nullptr;
    script_fd_ = create_spool(spool_dir_, ::getpid(), true, &name);
    if (script_fd_ < 0 || !planner_.prepare(spool_dir_)) diagnose(1, errno, "%s", name);
    std::free(name);
    // The unpack directory is where peelarc stands once the options are read.
    root_ = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root_ < 0) diagnose(1, errno, "%s", ".");
    output_terminal_ = ::isatty(1) == 1;
    error_terminal_ = ::isatty(2) == 1;
  }
  if (::ftruncate(script_fd_, 0) != 0 || ::lseek(script_fd_, 0, SEEK_SET) != 0) diagnose(1, errno, "%s", spool_dir_);
  const int input = ::fcntl(script_fd_, F_DUPFD_CLOEXEC, 3);
  if (input < 0) return ShellStartFailure::START;
  overwrite_ = overwrite;
  display_name_ = shell->display_name != nullptr ? shell->display_name : "";
  source_ = shell->source;
  script_start_ = source_ != nullptr ? std::ftell(source_) : 0;
  first_line_ = 0;
  shell->pid = -1;
  shell->input = input;
  return ShellStartFailure::NONE;
}

long NoShellRunner::first_line() {
  if (first_line_ > 0) return first_line_;
  first_line_ = 1;
  if (source_ == nullptr || script_start_ <= 0) return first_line_;
  // Counted through the input's own stream, which may be no plain file
  // (standard input read in place), and put back where the hand-off left it.
  const long kept = std::ftell(source_);
  if (kept < 0 || std::fseek(source_, 0, SEEK_SET) != 0) return first_line_;
  static char block[BLOCK];
  for (long at = 0; at < script_start_;) {
    const std::size_t want = script_start_ - at < static_cast<long>(BLOCK) ? static_cast<std::size_t>(script_start_ - at) : BLOCK;
    const std::size_t got = std::fread(block, 1, want, source_);
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) first_line_ += block[i] == '\n';
    at += static_cast<long>(got);
  }
  std::clearerr(source_);
  std::fseek(source_, kept, SEEK_SET);
  return first_line_;
}

void NoShellRunner::complain(void* context, long line, int stream, const char* message) {
  auto* runner = static_cast<NoShellRunner*>(context);
  const long shown = runner->first_line() + line - 1;
  if (stream == 2) {
    diagnose(0, 0, _("%s: line %ld: %s"), runner->display_name_, shown, message);
    return;
  }
  // A script that sends its errors to standard output gets them there, in the same words.
  char text[4096];
  std::snprintf(text, sizeof text, _("%s: line %ld: %s"), runner->display_name_, shown, message);
  std::fflush(stdout);
  print_for_display(PROGRAM_NAME, stdout);
  std::fputs(": ", stdout);
  print_for_display(text, stdout);
  std::fputs("\n", stdout);
}

void NoShellRunner::failed(void* context, long line, const char* path, int errnum) {
  auto* runner = static_cast<NoShellRunner*>(context);
  diagnose(0, errnum, _("%s: line %ld: %s"), runner->display_name_, runner->first_line() + line - 1, path);
  runner->refused_any_ = true;
}

void NoShellRunner::report_refusal(const noshell::Refusal& refusal) {
  char reason[512];
  noshell::describe_refusal(refusal, first_line(), reason, sizeof reason);
  if (fallback_ != nullptr) {
    diagnose(0, 0, _("%s: %s; unpacking it in the confined shell"), display_name_, reason);
  } else {
    diagnose(0, 0, "%s: %s", display_name_, reason);
    refused_any_ = true;
  }
}

void NoShellRunner::run_fallback(off_t size) {
  ShellProcess shell;
  shell.display_name = display_name_;
  shell.source = source_;
  const ShellStartFailure failure = fallback_->start(overwrite_, &shell);
  if (failure != ShellStartFailure::NONE) diagnose(1, errno, "%s", gettext(start_failure_message(failure)));
  static char block[BLOCK];
  // A shell that stops reading early ends the copy, as it would from the hand-off.
  for (off_t at = 0; at < size;) {
    ssize_t got = ::pread(script_fd_, block, BLOCK, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !arcwares::write_all(shell.input, block, static_cast<std::size_t>(got))) break;
    at += got;
  }
  fallback_->wait(&shell);
}

void NoShellRunner::wait(ShellProcess* shell) {
  if (shell->input >= 0) ::close(shell->input);
  shell->input = -1;
  struct stat st;
  const off_t size = ::fstat(script_fd_, &st) == 0 ? st.st_size : 0;
  text_.open_range(script_fd_, 0, size);
  noshell::PlanSettings settings;
  settings.root = root_;
  settings.resolver = noshell::chosen_resolver();
  settings.overwrite = overwrite_;
  settings.umask = current_umask();
  settings.now = std::time(nullptr);
  settings.environment = environ;
  noshell::Refusal refusal;
  bool planned = planner_.plan(text_, settings, &plan_);
  if (!planned) refusal = planner_.refusal();
  if (planned && !noshell::check_plan(plan_, root_, settings.resolver, &refusal)) planned = false;
  if (!planned) {
    report_refusal(refusal);
    if (fallback_ != nullptr) run_fallback(size);
    return;
  }
  noshell::ApplyOutput output;
  output.escape_out = output_terminal_;
  output.escape_err = error_terminal_;
  output.complain = complain;
  output.failed = failed;
  output.context = this;
  noshell::apply_plan(plan_, root_, settings.resolver, planner_.scratch(), output);
  flush_standard_output();
}

}  // namespace peelarc

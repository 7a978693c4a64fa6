// Handing each archive of one input to a shell of its own, or listing it.
#include "unpacker/shell_handoff.h"

#include <cerrno>

#include "unpacker/archive_copy.h"
#include "unpacker/archive_listing.h"
#include "unpacker/display_text.h"
#include "unpacker/start_detector.h"

namespace peelarc {
namespace {

// What a pipe holds before its writer waits, unless it was made larger.
constexpr std::size_t PIPE_CAPACITY = 64 * 1024;

// Starts the archive's shell through runner, as the overwrite setting
// says, and gives its pipe as a stream, or ends the program. Whole blocks
// go straight into the pipe, one write each; split mode's lines are
// gathered by the stream's buffer, a pipe's worth at a time, so the shell
// is woken once per block and not once per page. One shell runs at a
// time, so one buffer serves them all.
std::FILE* start_shell_stream(const ProgramSettings& settings, ScriptRunner& runner, ShellProcess* shell) {
  static char split_block[PIPE_CAPACITY];
  const ShellStartFailure failure = runner.start(settings.overwrite != 0, shell);
  if (failure != ShellStartFailure::NONE) diagnose(1, errno, "%s", gettext(start_failure_message(failure)));
  std::FILE* stream = ::fdopen(shell->input, "w");
  if (stream == nullptr) {
    const int saved = errno;
    runner.wait(shell);
    diagnose(1, saved, "%s", gettext(start_failure_message(ShellStartFailure::START)));
  }
  shell->input = -1;
  if (settings.split_mode)
    std::setvbuf(stream, split_block, _IOFBF, sizeof split_block);
  else
    std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

// Copies one archive into a shell of its own and waits for the shell to
// end; after a read error errno tells the read's reason.
CopyEnd unpack_archive(const char* display_name, std::FILE* input, const ProgramSettings& settings,
                       ScriptRunner& runner) {
  // The name line goes ahead of the shell's own output in a file or pipe.
  flush_standard_output();
  ShellProcess shell;
  shell.display_name = display_name;
  shell.source = input;
  std::FILE* stream = start_shell_stream(settings, runner, &shell);
  CopyEnd end = copy_archive(input, stream, settings);
  const int read_errno = errno;
  // A shell that has gone leaves bytes in split mode's buffer: dropping
  // them is all closing can do.
  std::fclose(stream);
  runner.wait(&shell);
  errno = read_errno;
  return end;
}

}  // namespace

void feed_input_to_shell(const char* display_name, std::FILE* input, const ProgramSettings& settings,
                         ScriptRunner& runner) {
  off_t search_position = 0;
  ListingPlace listed;
  while (locate_script_start(display_name, input, search_position)) {
    print_for_display(display_name, stdout);
    std::fputs(":\n", stdout);
    // A listing runs the same copy as a shell gets, into a sink that only
    // counts lines.
    CopyEnd end = settings.list_only ? list_archive(input, listed, stdout, settings)
                                     : unpack_archive(display_name, input, settings, runner);
    if (end == CopyEnd::READ_ERROR) diagnose(1, errno, "%s", display_name);
    if (end != CopyEnd::SPLIT_LINE) return;
    search_position = ::ftello(input);
    if (search_position < 0) diagnose(1, errno, "%s", display_name);
  }
}

}  // namespace peelarc

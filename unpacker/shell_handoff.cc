#include "unpacker/shell_handoff.h"

#include <cerrno>
#include <cstring>

#include "unpacker/archive_listing.h"
#include "unpacker/display_text.h"
#include "unpacker/program.h"
#include "unpacker/shell_process.h"
#include "unpacker/start_detector.h"

namespace peelarc {
namespace {

// What a pipe holds before its writer waits, unless it was made larger.
constexpr std::size_t PIPE_CAPACITY = 64 * 1024;

// The end of a copy that a failed read stopped, with errno set back to
// that read's reason: a write into a shell that has gone may have changed it.
CopyEnd read_error_result(int errnum) {
  errno = errnum;
  return CopyEnd::READ_ERROR;
}

CopyEnd copy_whole(std::FILE* input, std::FILE* shell) {
  char block[SHELL_WHOLE_BLOCK];
  for (;;) {
    errno = 0;
    std::size_t got = std::fread(block, 1, sizeof block, input);
    const int read_errno = errno;
    // Flushed at once, so that a shell that has gone shows at this block
    // whatever the stream's buffering.
    const bool shell_gone = got > 0 && (std::fwrite(block, 1, got, shell) != got || std::fflush(shell) != 0);
    if (std::ferror(input)) return read_error_result(read_errno != 0 ? read_errno : EIO);
    if (shell_gone) return CopyEnd::SHELL_GONE;
    if (got < sizeof block) return CopyEnd::END_OF_INPUT;
  }
}

CopyEnd copy_until_split_line(std::FILE* input, std::FILE* shell, const char* split_string,
                              std::size_t split_length) {
  char piece[SPLIT_LINE_BUFFER];
  for (;;) {
    errno = 0;
    ssize_t got = read_line_piece(input, piece, sizeof piece);
    if (got < 0) return read_error_result(errno != 0 ? errno : EIO);
    if (got == 0) return CopyEnd::END_OF_INPUT;
    const auto length = static_cast<std::size_t>(got);
    std::fwrite(piece, 1, length, shell);
    if (length >= split_length && std::memcmp(piece, split_string, split_length) == 0)
      return CopyEnd::SPLIT_LINE;
  }
}

// Starts the archive's shell, as the overwrite setting and the rule set
// say, and gives its pipe as a stream, or ends the program. Whole blocks
// go straight into the pipe, one write each; split mode's lines are
// gathered by the stream's buffer, a pipe's worth at a time, so the shell
// is woken once per block and not once per page. One shell runs at a
// time, so one buffer serves them all.
std::FILE* start_shell_stream(const ProgramSettings& settings, const Confinement* confinement, ShellProcess* shell) {
  static char split_block[PIPE_CAPACITY];
  switch (start_shell(settings.overwrite != 0, confinement, shell)) {
    case ShellStartFailure::NONE:
      break;
    case ShellStartFailure::START:
      diagnose(1, errno, "%s", _("Starting `sh' process"));
      break;
    case ShellStartFailure::CONFINE:
      diagnose(1, errno, "%s", _("Cannot confine the shell"));
      break;
  }
  std::FILE* stream = ::fdopen(shell->input, "w");
  if (stream == nullptr) {
    const int saved = errno;
    wait_for_shell(confinement, shell);
    diagnose(1, saved, "%s", _("Starting `sh' process"));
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
CopyEnd unpack_archive(std::FILE* input, const ProgramSettings& settings, const Confinement* confinement) {
  // The name line goes ahead of the shell's own output in a file or pipe.
  flush_standard_output();
  ShellProcess shell;
  std::FILE* stream = start_shell_stream(settings, confinement, &shell);
  CopyEnd end = copy_archive(input, stream, settings);
  const int read_errno = errno;
  // A shell that has gone leaves bytes in split mode's buffer: dropping
  // them is all closing can do.
  std::fclose(stream);
  wait_for_shell(confinement, &shell);
  errno = read_errno;
  return end;
}

}  // namespace

CopyEnd copy_archive(std::FILE* input, std::FILE* shell, const ProgramSettings& settings) {
  return settings.split_mode ? copy_until_split_line(input, shell, settings.split_string, settings.split_length)
                             : copy_whole(input, shell);
}

void feed_input_to_shell(const char* display_name, std::FILE* input, const ProgramSettings& settings,
                         const Confinement* confinement) {
  long search_position = 0;
  ListingPlace listed;
  while (locate_script_start(display_name, input, search_position)) {
    print_for_display(display_name, stdout);
    std::fputs(":\n", stdout);
    // A listing runs the same copy as a shell gets, into a sink that only
    // counts lines.
    CopyEnd end = settings.list_only ? list_archive(input, listed, stdout, settings)
                                     : unpack_archive(input, settings, confinement);
    if (end == CopyEnd::READ_ERROR) diagnose(1, errno, "%s", display_name);
    if (end != CopyEnd::SPLIT_LINE) return;
    search_position = std::ftell(input);
  }
}

}  // namespace peelarc

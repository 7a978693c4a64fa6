#include "unpacker/shell_handoff.h"

#include <cerrno>
#include <cstring>

#include "unpacker/archive_listing.h"
#include "unpacker/program.h"
#include "unpacker/start_detector.h"

namespace peelarc {
namespace {

// A read error is told by the errno of the read that failed, before a
// write into a shell that has gone can change it.
CopyEnd read_failed(int errnum) {
  errno = errnum;
  return CopyEnd::READ_ERROR;
}

CopyEnd copy_whole(std::FILE* input, std::FILE* shell, char* block) {
  bool shell_listens = true;
  for (;;) {
    errno = 0;
    std::size_t got = std::fread(block, 1, SHELL_COPY_BUFFER, input);
    const int read_errno = errno;
    if (shell_listens && got > 0 && std::fwrite(block, 1, got, shell) != got) shell_listens = false;
    if (std::ferror(input)) return read_failed(read_errno != 0 ? read_errno : EIO);
    if (got < SHELL_COPY_BUFFER) return CopyEnd::END_OF_INPUT;
  }
}

CopyEnd copy_until_split_line(std::FILE* input, std::FILE* shell, char* piece) {
  const std::size_t split_length = settings.split_length;
  for (;;) {
    errno = 0;
    ssize_t got = read_line_piece(input, piece, SHELL_COPY_BUFFER);
    if (got < 0) return read_failed(errno != 0 ? errno : EIO);
    if (got == 0) return CopyEnd::END_OF_INPUT;
    const auto length = static_cast<std::size_t>(got);
    std::fwrite(piece, 1, length, shell);
    if (length >= split_length && std::memcmp(piece, settings.split_string, split_length) == 0)
      return CopyEnd::SPLIT_LINE;
  }
}

}  // namespace

CopyEnd copy_archive(std::FILE* input, std::FILE* shell) {
  char buffer[SHELL_COPY_BUFFER];
  return settings.split_mode ? copy_until_split_line(input, shell, buffer) : copy_whole(input, shell, buffer);
}

void feed_input_to_shell(const char* display_name, std::FILE* input) {
  long search_position = 0;
  ListingPlace listed;
  while (locate_script_start(display_name, input, search_position)) {
    std::printf("%s:\n", display_name);
    if (settings.list_only) {
      // The same copy as for a shell, into a sink that only counts lines.
      CopyEnd end = list_archive(input, listed, stdout);
      if (end == CopyEnd::READ_ERROR) diagnose(1, errno, "%s", display_name);
      if (end != CopyEnd::SPLIT_LINE) return;
      search_position = std::ftell(input);
      continue;
    }
    // The name line goes ahead of the shell's own output in a file or pipe.
    flush_standard_output();
    std::FILE* shell = ::popen(settings.overwrite ? "sh -s - -c" : "sh", "w");
    if (shell == nullptr) diagnose(1, errno, "%s", _("Starting `sh' process"));
    // Whole blocks go straight into the pipe, one write each; split mode's
    // lines are gathered by the stream's buffer instead.
    if (!settings.split_mode) std::setvbuf(shell, nullptr, _IONBF, 0);
    CopyEnd end = copy_archive(input, shell);
    const int read_errno = errno;
    ::pclose(shell);
    if (end == CopyEnd::READ_ERROR) diagnose(1, read_errno, "%s", display_name);
    if (end != CopyEnd::SPLIT_LINE) return;
    search_position = std::ftell(input);
  }
}

}  // namespace peelarc

// The copy of one archive into what takes its script, whole or up to its
// split line.
#include "unpacker/archive_copy.h"

#include <cerrno>
#include <cstring>

#include "unpacker/start_detector.h"

namespace peelarc {
namespace {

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

}  // namespace

CopyEnd copy_archive(std::FILE* input, std::FILE* shell, const ProgramSettings& settings) {
  return settings.split_mode ? copy_until_split_line(input, shell, settings.split_string, settings.split_length)
                             : copy_whole(input, shell);
}

}  // namespace peelarc

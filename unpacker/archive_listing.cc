// --list: the archives of one input counted by the copy a shell would get.
#include "unpacker/archive_listing.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "unpacker/display_text.h"
#include "unpacker/noshell/verdict.h"
#include "unpacker/program.h"

namespace peelarc {
namespace {

// Stands where the shell's pipe would: it counts what it is given and keeps
// the start of the first line.
struct LineCounter {
  off_t line_feeds = 0;
  bool last_was_line_feed = false;
  bool first_line_done = false;
  bool first_line_cut = false;
  std::size_t first_line_size = 0;
  char first_line[FIRST_LINE_SHOWN];
};

ssize_t count_lines(void* cookie, const char* bytes, std::size_t size) {
  auto& counter = *static_cast<LineCounter*>(cookie);
  if (size == 0) return 0;
  if (!counter.first_line_done) {
    const void* line_feed = std::memchr(bytes, '\n', size);
    std::size_t line = line_feed ? static_cast<std::size_t>(static_cast<const char*>(line_feed) - bytes) : size;
    std::size_t room = FIRST_LINE_SHOWN - counter.first_line_size;
    std::memcpy(counter.first_line + counter.first_line_size, bytes, line < room ? line : room);
    counter.first_line_size += line < room ? line : room;
    if (line > room) counter.first_line_cut = true;
    counter.first_line_done = line_feed != nullptr || counter.first_line_cut;
  }
  // at never falls behind bytes, so what lies between them is a count.
  for (const char* at = bytes;
       (at = static_cast<const char*>(std::memchr(at, '\n', size - static_cast<std::size_t>(at - bytes)))); ++at)
    ++counter.line_feeds;
  counter.last_was_line_feed = bytes[size - 1] == '\n';
  return static_cast<ssize_t>(size);
}

// Bytes read at a time while counting the lines the search skipped.
constexpr std::size_t SKIPPED_TEXT_BLOCK = 8192;

// Counts the line feeds in the input's bytes from one position to another,
// the text that the search skipped, and leaves the input at the second.
bool count_skipped_lines(std::FILE* input, off_t from, off_t to, off_t& lines) {
  char block[SKIPPED_TEXT_BLOCK];
  if (::fseeko(input, from, SEEK_SET) != 0) return false;
  for (off_t left = to - from; left > 0;) {
    std::size_t want = left < static_cast<off_t>(sizeof block) ? static_cast<std::size_t>(left) : sizeof block;
    errno = 0;
    std::size_t got = std::fread(block, 1, want, input);
    if (got == 0) {
      if (errno == 0) errno = EIO;
      return false;
    }
    // at never falls behind block, so what lies between them is a count.
    for (const char* at = block;
         (at = static_cast<const char*>(std::memchr(at, '\n', got - static_cast<std::size_t>(at - block)))); ++at)
      ++lines;
    left -= static_cast<off_t>(got);
  }
  return ::fseeko(input, to, SEEK_SET) == 0;
}

}  // namespace

void write_escaped(const char* bytes, std::size_t size, std::FILE* out) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte == '\\')
      std::fputs("\\\\", out);
    else if (byte >= 0x20 && byte < 0x7f)
      std::putc(byte, out);
    else
      std::fprintf(out, "\\%03o", byte);
  }
}

CopyEnd list_archive(std::FILE* input, ListingPlace& place, std::FILE* out, const ProgramSettings& settings) {
  const off_t start = ::ftello(input);
  off_t lines_before = place.lines;
  if (start < 0 || !count_skipped_lines(input, place.position, start, lines_before)) return CopyEnd::READ_ERROR;
  LineCounter counter;
  std::FILE* sink = ::fopencookie(&counter, "w", cookie_io_functions_t{nullptr, count_lines, nullptr, nullptr});
  if (sink == nullptr) memory_exhausted();
  const CopyEnd end = copy_archive(input, sink, settings);
  const int read_errno = errno;
  std::fclose(sink);
  const off_t end_position = ::ftello(input);
  if (end_position < 0 && end != CopyEnd::READ_ERROR) return CopyEnd::READ_ERROR;
  place = {end_position, lines_before + counter.line_feeds};
  const off_t first = lines_before + 1;
  const off_t last = first + counter.line_feeds - (counter.last_was_line_feed ? 1 : 0);
  std::fprintf(out, "  %jd-%jd ", static_cast<std::intmax_t>(first), static_cast<std::intmax_t>(last));
  write_escaped(counter.first_line, counter.first_line_size, out);
  std::fputs(counter.first_line_cut ? "...\n" : "\n", out);
  if (settings.no_shell) {
    // The script's bytes lie in the input itself, from start to where the copy ended.
    char reason[512];
    const bool unpacks = noshell::unpacks_without_shell(::fileno(input), start, place.position, first,
                                                        settings.overwrite != 0, reason, sizeof reason);
    std::fputs("    ", out);
    print_for_display(unpacks ? _("unpacks without a shell") : reason, out);
    std::fputs("\n", out);
  }
  errno = read_errno;
  return end;
}

}  // namespace peelarc

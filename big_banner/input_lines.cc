// Reading standard input's lines in blocks, with memchr, under glyphwall's
// rules for their length and ends.
#include "big_banner/input_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace glyphwall {

InputLines::InputLines(std::FILE* stream, char* block, std::size_t size)
    : stream_(stream), descriptor_(::fileno(stream)), block_(block), size_(size) {}

void InputLines::give_back() {
  // A pipe or a terminal cannot take them back, and nobody can tell.
  if (descriptor_ >= 0 && end_ > begin_) ::lseek(descriptor_, -static_cast<off_t>(end_ - begin_), SEEK_CUR);
  begin_ = end_;
}

bool InputLines::refill() {
  begin_ = 0;
  end_ = 0;
  // Once met, the end stays: a terminal is not asked again.
  if (ended_) return false;
  if (descriptor_ < 0) {
    int c = 0;
    while (end_ < size_ && (c = getc_unlocked(stream_)) != EOF) {
      block_[end_++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    ended_ = end_ == 0;
    return !ended_;
  }
  ssize_t got = 0;
  do got = ::read(descriptor_, block_, size_);
  while (got < 0 && errno == EINTR);
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  end_ = static_cast<std::size_t>(got);
  return true;
}

bool InputLines::read_any_line(char* line) {
  const bool taken = read_any_line_text(line);
  length_ = std::strlen(line);
  return taken;
}

bool InputLines::read_any_line_text(char* line) {
  std::size_t length = 0;
  for (;;) {
    if (begin_ == end_ && !refill()) {
      // A last line without its line feed is not used.
      line[0] = '\0';
      return false;
    }
    const char* from = block_ + begin_;
    const std::size_t span = std::min(end_ - begin_, MAX_STDIN_LINE - length);
    const auto* feed = static_cast<const char*>(std::memchr(from, '\n', span));
    if (feed != nullptr) {
      const auto piece = static_cast<std::size_t>(feed - from);
      std::memcpy(line + length, from, piece);
      length += piece;
      begin_ += piece + 1;
      if (length > 0 && line[length - 1] == '\r') --length;
      line[length] = '\0';
      return true;
    }
    std::memcpy(line + length, from, span);
    length += span;
    begin_ += span;
    if (length == MAX_STDIN_LINE) break;
  }
  line[length] = '\0';
  // The rest of a long line is dropped; a carriage return kept as its
  // last character still goes when the line feed follows it at once.
  bool dropped = false;
  for (;;) {
    if (begin_ == end_ && !refill()) return true;
    const char* from = block_ + begin_;
    const auto* feed = static_cast<const char*>(std::memchr(from, '\n', end_ - begin_));
    if (feed != nullptr) {
      dropped = dropped || feed != from;
      begin_ = static_cast<std::size_t>(feed - block_) + 1;
      break;
    }
    dropped = true;
    begin_ = end_;
  }
  if (!dropped && line[length - 1] == '\r') line[length - 1] = '\0';
  return true;
}

}  // namespace glyphwall

// Reading a script through one fixed buffer, byte by byte for the reader
// and a line at a time for here-document bodies.
#include "unpacker/noshell/script_text.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace peelarc::noshell {

void ScriptText::open_range(int fd, off_t start, off_t end) {
  fd_ = fd;
  start_ = start;
  // An end before the start is taken as an empty range.
  end_ = end < start ? start : end;
  memory_ = nullptr;
  bytes_ = buffer_;
  held_ = at_ = 0;
  consumed_ = 0;
  line_ = 1;
  column_ = 0;
  failed_ = false;
}

void ScriptText::open_memory(const char* bytes, std::size_t size, long first_line) {
  fd_ = -1;
  start_ = 0;
  end_ = static_cast<off_t>(size);
  memory_ = bytes;
  bytes_ = bytes;
  // The whole text counts as held already, so fill() never reads for it. The bytes are not copied
  // and must outlive the reading.
  held_ = size;
  at_ = 0;
  consumed_ = 0;
  line_ = first_line;
  column_ = 0;
  failed_ = false;
}

// Makes want bytes available from at_ on, where want may not exceed BUFFER_SIZE. The bytes may
// move, so a pointer into the buffer does not hold across a call.
bool ScriptText::fill(std::size_t want) {
  if (held_ - at_ >= want) return true;
  if (memory_ != nullptr || failed_) return false;
  // Keep what is still ahead at the buffer's start, then read behind it.
  const std::size_t ahead = held_ - at_;
  std::memmove(buffer_, buffer_ + at_, ahead);
  consumed_ += static_cast<off_t>(at_);
  at_ = 0;
  held_ = ahead;
  while (held_ < want) {
    const off_t from = start_ + consumed_ + static_cast<off_t>(held_);
    // Reaching the range's end is no failure, whereas a read that gives nothing before it is, and
    // sets failed_ so that no further read is tried.
    if (from >= end_) return false;
    std::size_t room = BUFFER_SIZE - held_;
    if (static_cast<off_t>(room) > end_ - from) room = static_cast<std::size_t>(end_ - from);
    ssize_t got;
    do got = ::pread(fd_, buffer_ + held_, room, from);
    while (got < 0 && errno == EINTR);
    if (got <= 0) {
      failed_ = true;
      return false;
    }
    held_ += static_cast<std::size_t>(got);
  }
  return true;
}

void ScriptText::skip_nuls() {
  while (fill(1) && bytes_[at_] == '\0') ++at_;
}

int ScriptText::peek(std::size_t ahead) {
  skip_nuls();
  std::size_t seen = 0;
  // NULs take up room but are not counted: with a, NUL, b ahead, peek(1) gives b. The bound keeps
  // the request within what the buffer can hold.
  for (std::size_t i = 0; i + 1 < BUFFER_SIZE; ++i) {
    if (!fill(i + 1)) return -1;
    const auto byte = static_cast<unsigned char>(bytes_[at_ + i]);
    if (byte == 0) continue;
    if (seen++ == ahead) return byte;
  }
  return -1;
}

int ScriptText::next() {
  skip_nuls();
  if (!fill(1)) return -1;
  const auto byte = static_cast<unsigned char>(bytes_[at_++]);
  if (byte == '\n') {
    // Counted once the line feed is taken, so line_ is the line of the byte that comes next.
    ++line_;
    column_ = 0;
  } else {
    ++column_;
  }
  return byte;
}

// Goes through the line one bufferful at a time, so its length is not limited by the buffer, and
// the flags gather over the pieces.
void ScriptText::skip_line(bool note_special, BodyExtent& body) {
  while (fill(1)) {
    const char* from = bytes_ + at_;
    const std::size_t size = held_ - at_;
    const void* feed = std::memchr(from, '\n', size);
    const std::size_t taken = feed ? static_cast<std::size_t>(static_cast<const char*>(feed) - from) + 1 : size;
    if (note_special && !body.special)
      body.special = std::memchr(from, '$', taken) || std::memchr(from, '`', taken) || std::memchr(from, '\\', taken);
    if (!body.has_nul) body.has_nul = std::memchr(from, '\0', taken) != nullptr;
    at_ += taken;
    if (feed) {
      ++line_;
      column_ = 0;
      break;
    }
    column_ += taken;
  }
}

BodyExtent ScriptText::scan_body(const char* delimiter, std::size_t length, bool strip_tabs, bool note_special) {
  BodyExtent body;
  body.start = offset();
  body.first_line = line_;
  for (;;) {
    const off_t line_start = offset();
    if (peek() < 0) {
      // The text ended with no delimiter line, so the body runs to the end and terminated stays
      // false.
      body.end = line_start;
      return body;
    }
    std::size_t taken = 0;
    while (strip_tabs && peek() == '\t') {
      next();
      ++taken;
    }
    std::size_t matched = 0;
    while (matched < length && peek() == static_cast<unsigned char>(delimiter[matched])) {
      // Bytes that match the delimiter are taken here and skip_line() never sees them, so with the
      // delimiter $E a line $Ex has its $ noted here.
      if (note_special && (delimiter[matched] == '$' || delimiter[matched] == '`' || delimiter[matched] == '\\'))
        body.special = true;
      next();
      ++matched;
    }
    // This look ahead also passes NULs, so E, NUL and a line feed still end the body for E. The
    // offset has then moved by 2 with one byte taken, which reveals the NUL.
    const int after = peek();
    // Bytes passed over that were not taken one by one were NULs.
    if (offset() - line_start != static_cast<off_t>(taken + matched)) body.has_nul = true;
    if (matched == length && (after == '\n' || after < 0)) {
      if (after == '\n') next();
      // The body stops before the delimiter's line, while reading goes on after it.
      body.end = line_start;
      body.terminated = true;
      return body;
    }
    skip_line(note_special, body);
  }
}

// Leaves the reading position alone. The offset counts from the range's start, and a request past
// its end is shortened: at offset 90 of 100 bytes, a size of 20 gives 10.
ssize_t ScriptText::read_at(off_t offset, char* to, std::size_t size) const {
  if (offset < 0 || offset >= end_ - start_) return 0;
  if (static_cast<off_t>(size) > end_ - start_ - offset) size = static_cast<std::size_t>(end_ - start_ - offset);
  if (memory_ != nullptr) {
    std::memcpy(to, memory_ + offset, size);
    return static_cast<ssize_t>(size);
  }
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::pread(fd_, to + done, size - done, start_ + offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace peelarc::noshell

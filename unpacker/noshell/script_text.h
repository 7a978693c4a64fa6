#pragma once

// One archive's script as the reader takes it in: the bytes of a range of
// a descriptor, read through one fixed buffer, or bytes already in memory
// (a backquoted command, a line of a here-document being expanded). It
// counts lines and knows the offset of every byte, so that the tree can
// point back into the script instead of holding the here-documents. NUL
// bytes are passed over, as sh drops them from what it reads.

#include <cstddef>
#include <sys/types.h>

namespace peelarc::noshell {

// A here-document's body as found by scan_body: where its bytes lie in the
// script, not the bytes themselves.
struct BodyExtent {
  off_t start = 0;        // offset of its first byte
  off_t end = 0;          // offset of its delimiter line, or the script's end
  long first_line = 0;    // line of its first byte
  bool terminated = false;  // its delimiter line was found
  bool special = false;     // it holds a $, backquote or backslash (looked for only on request)
  bool has_nul = false;     // it holds a NUL byte, which sh drops
};

class ScriptText {
 public:
  // Bytes [start, end) of fd; lines are counted from 1 at start.
  void open_range(int fd, off_t start, off_t end);

  // size bytes at bytes, which the caller keeps; lines counted from first_line.
  void open_memory(const char* bytes, std::size_t size, long first_line);

  // The byte ahead bytes from the next one, or -1 past the end (or past a
  // run of NUL bytes longer than the buffer).
  int peek(std::size_t ahead = 0);

  // Takes the next byte, or gives -1 at the end.
  int next();

  // Offset of the next byte from the script's start, line it is on, and
  // bytes of that line before it.
  off_t offset() const { return consumed_ + static_cast<off_t>(at_); }
  long line() const { return line_; }
  std::size_t column() const { return column_; }

  // True once a read of the descriptor failed: the script is taken to end there.
  bool failed() const { return failed_; }

  // Reads, from the next byte, the lines of a here-document body up to and
  // including the line that is exactly the delimiter (after its leading
  // tabs under strip_tabs), or to the end of the script. With note_special
  // it looks for $, ` and \ in the body.
  BodyExtent scan_body(const char* delimiter, std::size_t length, bool strip_tabs, bool note_special);

  // Copies up to size bytes at offset (from the script's start) into to,
  // without moving the reading place. Gives the count, or -1 on a failed read.
  ssize_t read_at(off_t offset, char* to, std::size_t size) const;

  // Bytes of the script in all.
  off_t size() const { return end_ - start_; }

 private:
  // Makes at least want bytes ahead available, if the script holds them.
  bool fill(std::size_t want);
  // Takes bytes up to and including the next line feed (or to the end),
  // noting in body a $, ` or \ (when asked to look) and a NUL.
  void skip_line(bool note_special, BodyExtent& body);
  // Passes over NUL bytes at the reading place.
  void skip_nuls();

  static constexpr std::size_t BUFFER_SIZE = 64 * 1024;
  int fd_ = -1;
  off_t start_ = 0, end_ = 0;  // the range of fd, or 0 and size in memory
  const char* memory_ = nullptr;
  char buffer_[BUFFER_SIZE];
  const char* bytes_ = nullptr;  // buffer_ or memory_
  std::size_t held_ = 0;         // bytes at bytes_
  std::size_t at_ = 0;           // next byte in bytes_
  off_t consumed_ = 0;           // script offset of bytes_[0]
  long line_ = 1;
  std::size_t column_ = 0;
  bool failed_ = false;
};

}  // namespace peelarc::noshell

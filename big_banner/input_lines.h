#pragma once

// The lines glyphwall takes from standard input for "-" arguments.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace glyphwall {

constexpr int MAX_STDIN_LINE = 120;  // characters kept of a standard-input line

// Lines of a stream under glyphwall's rules for standard input, found with
// memchr in blocks read straight from the stream's descriptor (a stream
// without one is read a character at a time, never past a line feed). The
// stream must have nothing buffered of its own.
class InputLines {
 public:
  InputLines(std::FILE* stream, char* block, std::size_t size);
  InputLines(const InputLines&) = delete;
  InputLines& operator=(const InputLines&) = delete;

  // Puts the next line, without its line feed, into line (room for
  // MAX_STDIN_LINE characters and a terminator): at most 120 characters,
  // the rest of a longer line dropped; a carriage return just before the
  // line feed removed. Gives false at end of input or a read error, when
  // a last line without its line feed is not used; a line cut at 120
  // characters is used all the same.
  bool read_line(char* line) {
    Bytes bytes;
    const int end = take_short_line(bytes);
    if (end >= 0) {
      std::memcpy(line, &bytes, sizeof bytes);
      line[end] = '\0';
      return true;
    }
    return read_any_line(line);
  }

  // The next line where it stands in the block, when it is short and its
  // line feed is read already: length() characters of text, not ended by
  // a NUL, with at least sixteen bytes of the block from its start. Gives
  // null, having taken nothing, for any other line: read_line then takes
  // it. Never reads, so the text stays there, and may be changed in place,
  // until read_line is next called. Saves a short text's copy.
  // A line short_line_in_place gives holds fewer characters than this.
  static constexpr int SHORT_LINE = 16;

  char* short_line_in_place() {
    char* const from = block_ + begin_;
    Bytes bytes;
    return take_short_line(bytes) >= 0 ? from : nullptr;
  }

  // The length of the text read_line put last, as strlen gives it.
  std::size_t length() const { return length_; }

  // Gives a seekable descriptor back the bytes read ahead but not used, so
  // that whoever reads it next starts behind the last line taken. Called
  // once the lines are done with (no destructor: the program links only
  // the C library, without the C++ run time's unwinding).
  void give_back();

 private:
  typedef char Bytes __attribute__((vector_size(SHORT_LINE)));
  // read_line for a line that is long or runs past the bytes read so far;
  // the _text part puts the line without noting its length.
  bool read_any_line(char* line);
  bool read_any_line_text(char* line);

  // Takes the next line when it is short and its line feed is read,
  // putting the sixteen bytes it starts in into bytes, and gives where its
  // text ends there (a carriage return just before the line feed left
  // out); gives -1, having taken nothing, for any other line. Kept here,
  // so that the driver's loop takes a short line without a call.
  int take_short_line(Bytes& bytes) {
    // Most lines are short: one look at sixteen bytes finds the line feed
    // without a branch that depends on the line's length.
    if (end_ - begin_ < SHORT_LINE) return -1;
    std::memcpy(&bytes, block_ + begin_, sizeof bytes);
    // One bit a byte, so that neither the length nor a carriage return
    // ahead of the line feed takes a branch: lengths change from line to
    // line, and a branch on them is guessed wrong a good part of the time.
    const unsigned feeds = byte_mask(bytes == '\n');
    if (feeds == 0) return -1;
    const int length = std::countr_zero(feeds);
    const unsigned returns = byte_mask(bytes == '\r');
    const int end = length - static_cast<int>((returns << 1 >> length) & 1);
    begin_ += static_cast<std::size_t>(length) + 1;
    // A NUL ends the text where it stands.
    length_ = static_cast<std::size_t>(std::countr_zero((1u << end) | byte_mask(bytes == 0)));
    return end;
  }

  bool refill();

 public:
  // Bit k set where byte k of a comparison's result is set (each byte
  // all ones or all zeros).
  static unsigned byte_mask(Bytes compared) {
#if defined(__x86_64__)
    __m128i bytes;
    std::memcpy(&bytes, &compared, sizeof bytes);
    return static_cast<unsigned>(_mm_movemask_epi8(bytes));
#elif defined(__aarch64__)
    // Each byte keeps its own bit of its half, and each half adds up to
    // its eight bits: Advanced SIMD has no one instruction for the mask.
    uint8x16_t bytes;
    std::memcpy(&bytes, &compared, sizeof bytes);
    const uint8x16_t bits = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t kept = vandq_u8(bytes, bits);
    return static_cast<unsigned>(vaddv_u8(vget_low_u8(kept))) |
           static_cast<unsigned>(vaddv_u8(vget_high_u8(kept))) << 8;
#else
    return portable_byte_mask(compared);
#endif
  }
  // byte_mask without the processor's own instruction: element k is the
  // byte at offset k whatever the byte order, so the bits come out alike.
  static unsigned portable_byte_mask(Bytes compared) {
    unsigned mask = 0;
    for (int k = 0; k < SHORT_LINE; ++k) mask |= (static_cast<unsigned>(compared[k]) & 1u) << k;
    return mask;
  }

 private:

  std::FILE* stream_;
  int descriptor_;
  char* block_;
  std::size_t size_;
  std::size_t begin_ = 0;  // the first byte not yet used
  std::size_t end_ = 0;    // behind the last byte read
  std::size_t length_ = 0;  // of the text put last
  bool ended_ = false;     // end of input or a read error was met
};

// Two line buffers for read_line, filled in turn, so that a line survives
// the reading of the next one: a flag line while its mark line is read, a
// banner's text while it waits to be drawn.
struct LineBuffers {
  char lines[2][MAX_STDIN_LINE + 1] = {};
  int in_use = 0;

  // The buffer not filled last, to fill now.
  char* next() {
    in_use ^= 1;
    return lines[in_use];
  }
  bool holds(const char* text) const { return text == lines[0] || text == lines[1]; }
};

}  // namespace glyphwall

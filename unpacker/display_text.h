#pragma once

// Text from a file name or an archive, made safe to show on a terminal:
// control bytes are shown in the style of cat -v (ESC as ^[, CR as ^M,
// DEL as ^?), so that an archive cannot move the cursor, retitle the
// window or rewrite what the user already sees. Newline and tab pass; in a
// UTF-8 locale so does every valid character except the C1 controls.

#include <cstddef>
#include <cstdio>

namespace peelarc {

// Carries a UTF-8 sequence cut at a block's end over to the next block.
struct EscapeState {
  unsigned char held[4];
  unsigned held_size = 0;
};

// True when the current locale's character set is UTF-8 (call after setlocale).
bool locale_is_utf8();

// Escapes size bytes into out, which holds at least escaped_capacity(size) bytes; gives the bytes written.
constexpr std::size_t escaped_capacity(std::size_t size) { return 4 * size + 16; }
std::size_t escape_for_display(const char* in, std::size_t size, bool utf8, EscapeState& state, char* out);

// Writes out what state still holds (an unfinished sequence, escaped); gives the bytes written (at most 16).
std::size_t finish_escape(bool utf8, EscapeState& state, char* out);

// Writes a whole text to stream escaped (the name line, a diagnostic).
void print_for_display(const char* text, std::FILE* stream);

}  // namespace peelarc

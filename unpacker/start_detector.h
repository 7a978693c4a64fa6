#pragma once

// Finding where the shell script begins in one input: header and mail lines
// are skipped, C source is refused, a cut line switches to stricter rules.

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

namespace peelarc {

// Bytes of the line buffer the search reads into: a line piece is at most
// HEADER_LINE_BUFFER - 1 bytes, so longer lines are examined in pieces.
inline constexpr std::size_t HEADER_LINE_BUFFER = 5120;

// Reads the bytes up to and including the next line feed, at most
// capacity - 1 of them, into buffer and terminates them with a NUL.
// Gives the piece's length (NUL bytes inside it included), 0 at end of
// input, -1 with errno set on a read error.
ssize_t read_line_piece(std::FILE* in, char* buffer, std::size_t capacity);

// Whole-text match of a NUL-terminated text against a pattern in which "*"
// stands for any run of bytes and every other byte for itself.
bool wildcard_line_match(const char* text, const char* pattern);

// Searches input from byte start for the first line of a shell script.
// True: the input is positioned at that line. False: no script (a warning
// was given unless the header phase simply ran out after a non-zero start).
// A read error, or a seek that fails, ends the program with the input's
// name and the system error.
bool locate_script_start(const char* display_name, std::FILE* input, off_t start);

}  // namespace peelarc

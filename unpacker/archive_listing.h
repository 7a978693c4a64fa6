#pragma once

// --list: where each archive's script lies in its input, and how it begins,
// found by the very copy that would feed the shell, with no shell at all.

#include <cstddef>
#include <cstdio>
#include <sys/types.h>

#include "unpacker/archive_copy.h"
#include "unpacker/start_detector.h"

namespace peelarc {

// Bytes of a script's first line that the listing shows: the most the
// search for the script start examined of it. Longer lines end in "...".
inline constexpr std::size_t FIRST_LINE_SHOWN = HEADER_LINE_BUFFER - 1;

// How far into one input the listing has counted lines.
struct ListingPlace {
  off_t position = 0;  // a byte position in the input
  off_t lines = 0;     // line feeds before it, at most one a byte
};

// Writes bytes to out, each byte outside printable ASCII as a backslash and
// three octal digits and the backslash itself as two, so that no byte of a
// hostile archive reaches a terminal as a control sequence.
void write_escaped(const char* bytes, std::size_t size, std::FILE* out);

// Copies the archive at the input's position as its shell would receive it
// (copy_archive with settings) into a sink that only counts lines, then
// writes "  <first line>-<last line> <the script's first line, escaped>\n"
// to out, line numbers counted from 1 at the input's start; under
// --no-shell a second line follows, "    " and whether --no-shell would
// unpack it or why not. place moves to the end of the archive. Gives what
// copy_archive gave, errno set on a read error.
CopyEnd list_archive(std::FILE* input, ListingPlace& place, std::FILE* out, const ProgramSettings& settings);

}  // namespace peelarc

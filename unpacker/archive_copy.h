#pragma once

// The copy of one archive from its input into what takes its script: the
// whole rest of the input, or in split mode the lines up to and including
// the split line. A shell receives this copy, and --list counts it.

#include <cstddef>
#include <cstdio>

#include "unpacker/program.h"

namespace peelarc {

// Split mode's line buffer: a line piece of at most 8195 bytes and its
// terminating NUL. Where a piece begins decides whether a long line
// matches the split string, so this size is part of what split mode does.
inline constexpr std::size_t SPLIT_LINE_BUFFER = 8196;

// Bytes of one block in whole mode, where no line is looked at.
inline constexpr std::size_t SHELL_WHOLE_BLOCK = 128 * 1024;

enum class CopyEnd {
  END_OF_INPUT,  // everything up to the end of the input was copied
  SPLIT_LINE,    // split mode: copied through a line beginning with the split string
  READ_ERROR,    // the input failed; errno tells why
  SHELL_GONE,    // whole mode: the shell stopped reading; the rest is left unread
};

// Copies the script from the input's position into shell: everything in
// whole mode, or in split mode the pieces up to and including the first
// that begins with the split string. A failed write into shell (a shell
// that has already ended) is not an error: whole mode stops there, as
// nothing after it would reach a shell; split mode goes on without it to
// find where the next archive begins. Reads split_mode, split_string and
// split_length of settings.
CopyEnd copy_archive(std::FILE* input, std::FILE* shell, const ProgramSettings& settings);

}  // namespace peelarc

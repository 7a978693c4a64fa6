#pragma once

// Handing each archive of one input to a shell of its own.

#include <cstddef>
#include <cstdio>

namespace peelarc {

// Bytes of split mode's copy buffer: line pieces of at most
// SHELL_COPY_BUFFER - 1 bytes, which decide where a long line can match
// the split string.
inline constexpr std::size_t SHELL_COPY_BUFFER = 8196;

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
// find where the next archive begins.
CopyEnd copy_archive(std::FILE* input, std::FILE* shell);

// Unpacks every archive in input: for each script found, writes the name
// line "<display name>:\n", starts sh on a pipe (confined when the settings
// hold a rule set), copies the archive into it and waits for the shell.
void feed_input_to_shell(const char* display_name, std::FILE* input);

}  // namespace peelarc

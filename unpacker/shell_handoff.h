#pragma once

// Handing each archive of one input to a shell of its own.

#include <cstddef>
#include <cstdio>

namespace peelarc {

// Bytes of the copy buffer: whole blocks in whole mode, line pieces of at
// most SHELL_COPY_BUFFER - 1 bytes in split mode.
inline constexpr std::size_t SHELL_COPY_BUFFER = 8196;

enum class CopyEnd {
  END_OF_INPUT,  // everything up to the end of the input was copied
  SPLIT_LINE,    // split mode: copied through a line beginning with the split string
  READ_ERROR,    // the input failed; errno tells why
};

// Copies the script from the input's position into shell: everything in
// whole mode, or in split mode the pieces up to and including the first
// that begins with the split string. A failed write into shell (a shell
// that has already ended) is not an error: copying goes on without it.
CopyEnd copy_archive(std::FILE* input, std::FILE* shell);

// Unpacks every archive in input: for each script found, writes the name
// line "<display name>:\n", starts sh on a pipe, copies the archive into it
// and waits for the shell to end.
void feed_input_to_shell(const char* display_name, std::FILE* input);

}  // namespace peelarc

#pragma once

// --list --no-shell: whether an archive would be carried out without a
// shell, found by the very planning and check an unpacking run makes,
// against the working directory as it is, with nothing applied.

#include <cstddef>
#include <sys/types.h>

namespace peelarc::noshell {

// Plans and checks the script in bytes [start, end) of fd (which is not
// moved), $1 set as -c would set it. Gives true, or false with the
// sentence for why in reason, its line counted from first_line for the
// script's first.
bool unpacks_without_shell(int fd, off_t start, off_t end, long first_line, bool overwrite, char* reason,
                           std::size_t size);

}  // namespace peelarc::noshell

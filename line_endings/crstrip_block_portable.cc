// crstrip's portable kernel, which every build holds and every processor
// runs: the whole conversion where no vector kernel is built, and the
// last in crstrip_kernels() everywhere.

#include "line_endings/kernels.h"

#include <cstring>

#include "line_endings/kernel_parts.h"

namespace line_endings {

// memchr finds each CR and the bytes between two CRs move down in one piece.
std::size_t strip_portable(char* data, std::size_t size) {
  if (size == 0) return 0;  // data may then be null, which memchr must not see
  char* to = static_cast<char*>(std::memchr(data, CR, size));
  if (to == nullptr) return size;
  const char* from = to + 1;
  const char* const end = data + size;
  while (from < end) {
    const char* next = static_cast<const char*>(std::memchr(from, CR, static_cast<std::size_t>(end - from)));
    const char* stop = next != nullptr ? next : end;
    std::memmove(to, from, static_cast<std::size_t>(stop - from));
    to += stop - from;
    if (next == nullptr) break;
    from = next + 1;
  }
  return static_cast<std::size_t>(to - data);
}

}  // namespace line_endings

#include "payload_finder/payload_locator.h"

#include "common/fd_io.h"
#include "payload_finder/signature_scan.h"

namespace gzfind {

int report_payload_offset(int in_fd, std::FILE* out, unsigned char* window, std::size_t window_size) {
  if (window == nullptr) return 1;
  // One read is not enough: a pipe hands over 64 KiB or less at a time, and
  // the payload of a package piped in may lie behind that.
  const ssize_t got = arcwares::read_full(in_fd, window, window_size);
  if (got <= 0) return 1;
  const auto offset = find_member_signature({window, static_cast<std::size_t>(got)});
  if (!offset) return 1;
  std::fprintf(out, "%d\n", static_cast<int>(*offset));
  return 0;
}

}  // namespace gzfind

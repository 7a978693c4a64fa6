// Reading the start of a package piece by piece and reporting where its
// first gzip member begins.
#include "payload_finder/payload_locator.h"

#include "common/fd_io.h"
#include "payload_finder/signature_scan.h"

namespace gzfind {

int report_payload_offset(int in_fd, std::FILE* out, unsigned char* window, std::size_t window_size) {
  std::size_t have = 0;
  // Positions before this one have been ruled out as starts; the last two
  // bytes of each piece stay in question until the next piece arrives.
  std::size_t unsettled = 0;
  while (have < window_size) {
    // A pipe hands over 64 KiB or less at a time: each piece is searched as
    // it comes, so that the answer does not wait for the rest of the window.
    const ssize_t got = arcwares::read_retrying(in_fd, window + have, window_size - have);
    if (got <= 0) return 1;
    have += static_cast<std::size_t>(got);
    const auto offset = find_member_signature({window + unsettled, have - unsettled});
    if (offset) {
      std::fprintf(out, "%d\n", static_cast<int>(unsettled + *offset));
      return 0;
    }
    if (have > sizeof MEMBER_SIGNATURE - 1) unsettled = have - (sizeof MEMBER_SIGNATURE - 1);
  }
  return 1;
}

}  // namespace gzfind

// gzfind: prints the offset of the first gzip member in the package on
// standard input. Arguments are ignored.

#include "common/output_check.h"
#include "payload_finder/payload_locator.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main() {
  // From the heap rather than a static array: its pages are touched only as
  // far as the input fills them, and bench/ shows the static array's peak
  // memory about 100 KiB higher.
  auto* window = static_cast<unsigned char*>(std::malloc(gzfind::WINDOW_SIZE));
  // Without a window nothing is read: no output and status 1, as for an
  // input without a payload.
  if (window == nullptr) return 1;
  const int status = gzfind::report_payload_offset(STDIN_FILENO, stdout, window, gzfind::WINDOW_SIZE);
  std::free(window);
  return arcwares::finish_output("gzfind", stdout, status);
}

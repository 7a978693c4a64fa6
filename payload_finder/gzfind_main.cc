// gzfind: prints the offset of the first gzip member in the package on
// standard input. Arguments are ignored.

#include "common/output_check.h"
#include "payload_finder/payload_locator.h"

#include <cstdio>
#include <unistd.h>

namespace {

// A fixed buffer, so there is no way for obtaining it to fail; its pages,
// like fresh heap pages, are touched only as far as the input fills them.
unsigned char window[gzfind::WINDOW_SIZE];

}  // namespace

int main() {
  const int status = gzfind::report_payload_offset(STDIN_FILENO, stdout, window, sizeof window);
  return arcwares::finish_output("gzfind", stdout, status);
}

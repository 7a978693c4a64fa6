// gzfind: prints the offset of the first gzip member in the package on
// standard input. Arguments are ignored.

#include "common/output_check.h"
#include "payload_finder/payload_locator.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main() {
  auto* window = static_cast<unsigned char*>(std::malloc(gzfind::WINDOW_SIZE));
  const int status = gzfind::report_payload_offset(STDIN_FILENO, stdout, window, gzfind::WINDOW_SIZE);
  std::free(window);
  return arcwares::finish_output("gzfind", stdout, status);
}

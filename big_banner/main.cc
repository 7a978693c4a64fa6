#include <cstdio>
#include <unistd.h>

#include "big_banner/flags.h"
#include "common/output_check.h"

namespace {

// Banners are large: move them in big blocks unless someone watches them appear.
char output_block[1 << 17];

}  // namespace

int main(int argc, char** argv) {
  if (::isatty(STDOUT_FILENO) == 0) std::setvbuf(stdout, output_block, _IOFBF, sizeof output_block);
  const int status = glyphwall::run_glyphwall(argc, argv, stdin, stdout);
  return arcwares::finish_output("glyphwall", stdout, status);
}

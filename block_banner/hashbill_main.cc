// hashbill: prints each argument in seven-row block letters of "#".

#include "block_banner/banner_renderer.h"
#include "common/output_check.h"

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  // Every argument is text, "-h" and "--" included: there are no options.
  for (int i = 1; i < argc; ++i) {
    // Output already lost: say why now, while errno still tells.
    if (!hashbill::draw_block_banner(argv[i], stdout)) return arcwares::report_write_error("hashbill", errno);
  }
  return arcwares::finish_output("hashbill", stdout, 0);
}

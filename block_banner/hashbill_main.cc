// hashbill: prints each argument in seven-row block letters of "#".

#include "block_banner/banner_renderer.h"
#include "common/output_check.h"

#include <cerrno>
#include <cstdio>

namespace {

hashbill::BannerOutput output;

}  // namespace

int main(int argc, char** argv) {
  // The banners gather in whole blocks of their own; a stream buffer
  // besides would only split each block into two writes.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  output.out = stdout;
  // Every argument is text, "-h" and "--" included: there are no options.
  for (int i = 1; i < argc; ++i) {
    // Output already lost: say why now, while errno still tells.
    if (!hashbill::draw_block_banner(argv[i], output)) return arcwares::report_write_error("hashbill", errno);
  }
  if (!hashbill::flush_banners(output)) return arcwares::report_write_error("hashbill", errno);
  return arcwares::finish_output("hashbill", stdout, 0);
}

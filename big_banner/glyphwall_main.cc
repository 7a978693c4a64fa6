// glyphwall's entry: the run over the arguments and the final check of
// standard output.
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "big_banner/driver.h"
#include "big_banner/output_block.h"
#include "common/output_check.h"

int main(int argc, char** argv) {
  using glyphwall::OutputBlock;
  // Someone watching a terminal sees each banner as it is done. Elsewhere
  // the output block is the only buffer: its blocks go straight to write.
  const bool watched = ::isatty(STDOUT_FILENO) != 0;
  if (!watched) std::setvbuf(stdout, nullptr, _IONBF, 0);
  // A file's page cache takes a block at about the cost of composing one,
  // so a second thread writes there while the next blocks are composed.
  // A pipe or a device such as /dev/null does better with one thread:
  // the handing over between processors costs more than it saves.
  struct stat target {};
  const bool file = ::fstat(STDOUT_FILENO, &target) == 0 && S_ISREG(target.st_mode);
  OutputBlock out(stdout, watched ? OutputBlock::Delivery::EACH_PIECE
                          : file  ? OutputBlock::Delivery::WRITTEN_ALONGSIDE
                                  : OutputBlock::Delivery::WHOLE_BLOCKS);
  const int status = glyphwall::run_glyphwall(argc, argv, stdin, out);
  // A refused block leaves nothing pending for the final check to retry.
  if (out.lost()) return arcwares::report_write_error("glyphwall", out.error());
  return arcwares::finish_output("glyphwall", stdout, status);
}

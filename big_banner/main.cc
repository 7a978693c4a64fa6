#include <cstdio>

#include "big_banner/flags.h"
#include "common/output_check.h"

int main(int argc, char** argv) {
  const int status = glyphwall::run_glyphwall(argc, argv, stdin, stdout);
  return arcwares::finish_output("glyphwall", stdout, status);
}

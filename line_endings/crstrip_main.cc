// crstrip: CR-LF text on standard input to LF text on standard output.

#include <cstdio>
#include <unistd.h>

#include "common/output_check.h"
#include "line_endings/filter.h"

int main(int argc, char* argv[]) {
  constexpr const char* PROGRAM = "crstrip";
  if (line_endings::wants_usage(argc, argv)) {
    std::fputs("Usage: crstrip < dostextfile > unixtextfile\n", stdout);
    return arcwares::finish_output(PROGRAM, stdout, 1);
  }
  return line_endings::finish_filter(PROGRAM, line_endings::crstrip_stream(STDIN_FILENO, STDOUT_FILENO));
}

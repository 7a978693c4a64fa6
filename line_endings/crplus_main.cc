// crplus: LF text on standard input to CR-LF text on standard output.

#include <cstdio>
#include <unistd.h>

#include "common/output_check.h"
#include "line_endings/filter.h"

int main(int argc, char* argv[]) {
  constexpr const char* PROGRAM = "crplus";
  if (line_endings::wants_usage(argc, argv)) {
    // Standard output has no text mode here, so the line end is written as CR LF by hand.
    std::fputs("Usage: crplus < unixtextfile > dostextfile\r\n", stdout);
    return arcwares::finish_output(PROGRAM, stdout, 1);
  }
  return line_endings::finish_filter(PROGRAM, line_endings::crplus_stream(STDIN_FILENO, STDOUT_FILENO));
}

// Composing and writing the programs' messages on standard error.
#include "common/diagnostic.h"

#include <cstdio>
#include <cstring>

namespace arcwares {

// Both functions end in report_v, which builds the line from several stdio calls; errnum arrives
// by value, so a call that changes errno on the way cannot alter the reason printed.
void report_v(const char* program, int errnum, const char* format, std::va_list args) {
  std::fprintf(stderr, "%s: ", program);
  std::vfprintf(stderr, format, args);
  if (errnum != 0) std::fprintf(stderr, ": %s", std::strerror(errnum));
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void report(const char* program, int errnum, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  report_v(program, errnum, format, args);
  va_end(args);
}

}  // namespace arcwares

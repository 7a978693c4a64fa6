#include "line_endings/filter.h"

#include <cstdio>
#include <cstring>

#include "common/output_check.h"

namespace line_endings {

bool wants_usage(int argc, char* const argv[]) { return argc > 1 && argv[1][0] == '-'; }

int finish_filter(const char* program, FilterResult result) {
  switch (result.status) {
    case FilterStatus::write_failed:
      return arcwares::report_write_error(program, result.errnum);
    case FilterStatus::read_failed:
      std::fprintf(stderr, "%s: read error: %s\n", program, std::strerror(result.errnum));
      std::fflush(stderr);
      return arcwares::finish_output(program, stdout, 1);
    case FilterStatus::done:
      break;
  }
  return arcwares::finish_output(program, stdout, 0);
}

}  // namespace line_endings

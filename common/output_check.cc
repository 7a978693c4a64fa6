// Flushing, closing and checking standard output at the end of a run.
#include "common/output_check.h"

#include <cerrno>
#include <stdio_ext.h>

#include "common/diagnostic.h"

namespace arcwares {

int report_write_error(const char* program, int errnum, const char* message) {
  report(program, errnum, "%s", message);
  return 1;
}

int finish_output(const char* program, std::FILE* out, int status, const char* message) {
  const bool pending = __fpending(out) != 0;
  errno = 0;
  bool failed = std::fflush(out) != 0 || std::ferror(out) != 0;
  int errnum = errno;
  errno = 0;
  const bool close_failed = std::fclose(out) != 0;
  // A closed descriptor that nothing was written to has lost nothing.
  if (!failed && close_failed && (pending || errno != EBADF)) {
    failed = true;
    errnum = errno;
  }
  if (!failed) return status;
  return report_write_error(program, errnum != 0 ? errnum : EIO, message);
}

}  // namespace arcwares

#pragma once

// The check of standard output at the end of a run: nothing written may
// have been lost.

#include <cstdio>

namespace arcwares {

// Reports "<program>: write error: <system text for errnum>" and gives 1, the status a program ends with after losing output.
int report_write_error(const char* program, int errnum);

// Flushes and closes out (standard output at the end of a run) and checks
// that nothing written to it was lost. Gives status when all is well, else
// reports the write error and gives 1.
int finish_output(const char* program, std::FILE* out, int status);

}  // namespace arcwares

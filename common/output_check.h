#pragma once

// The check of standard output at the end of a run: nothing written may
// have been lost.

#include <cstdio>

namespace arcwares {

// The words of the write error's message, in every program but peelarc,
// which translates them.
inline constexpr const char* WRITE_ERROR = "write error";

// Reports "<program>: <message>: <system text for errnum>" and gives 1, the status a program ends with after losing output.
int report_write_error(const char* program, int errnum, const char* message = WRITE_ERROR);

// Flushes and closes out (standard output at the end of a run) and checks
// that nothing written to it was lost. Gives status when all is well, else
// reports the write error (in message's words) and gives 1.
int finish_output(const char* program, std::FILE* out, int status, const char* message = WRITE_ERROR);

}  // namespace arcwares

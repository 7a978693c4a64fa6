#pragma once

// The one shape of a message on standard error, shared by the programs.

#include <cstdarg>

namespace arcwares {

// The one shape of every message the suite's programs write to standard
// error: "<program>: <text>", then ": <the system's text for errnum>" unless
// errnum is 0, then a newline. Standard error is flushed at once, so the
// message stands before anything the program writes after it.
[[gnu::format(printf, 3, 4)]] void report(const char* program, int errnum, const char* format, ...);
[[gnu::format(printf, 3, 0)]] void report_v(const char* program, int errnum, const char* format, std::va_list args);

}  // namespace arcwares

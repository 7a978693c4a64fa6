#pragma once

namespace line_endings {

// How a conversion of one input stream ended.
enum class FilterStatus { done, read_failed, write_failed };

struct FilterResult {
  FilterStatus status;
  int errnum;  // the system error of a failed read or write, else 0
};

// Copies in_fd to out_fd until the end of input, leaving out every CR.
// Memory stays one fixed block whatever the input's length.
FilterResult crstrip_stream(int in_fd, int out_fd);

// Copies in_fd to out_fd until the end of input, leaving out every CR and
// writing every LF as CR LF. Memory stays two fixed blocks.
FilterResult crplus_stream(int in_fd, int out_fd);

// True when the command line asks for the usage line instead of a
// conversion: the first argument, if any, begins with "-".
bool wants_usage(int argc, char* const argv[]);

// The exit status of a program that ran a conversion: reports a failed
// read or write on standard error as "<program>: read error: <text>" or
// "<program>: write error: <text>" and gives 1, else checks that standard
// output lost nothing and gives 0.
int finish_filter(const char* program, FilterResult result);

}  // namespace line_endings

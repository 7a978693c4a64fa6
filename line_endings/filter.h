#pragma once

// crstrip's and crplus's conversions of a whole stream, and what the two
// programs share around them: the block and write sizes, the usage test
// and the exit status.

#include <cstddef>

#include "line_endings/block_pipeline.h"

namespace line_endings {

// Copies in_fd to out_fd until the end of input, leaving out every CR.
// Memory stays SLOTS fixed blocks whatever the input's length.
FilterResult crstrip_stream(int in_fd, int out_fd);

// Copies in_fd to out_fd until the end of input, leaving out every CR and
// writing every LF as CR LF. Memory stays SLOTS fixed input blocks and as
// many output blocks.
FilterResult crplus_stream(int in_fd, int out_fd);

// Bytes read at a time: large enough that a file's writes pay their fixed
// costs rarely (bench/README.md, "Where the time goes"), small enough to
// stay in the processor's caches between the read and the write.
constexpr std::size_t BLOCK_SIZE = 512 * 1024;

// The unit every write but the last is a multiple of: the page size, so
// that a file's page cache takes whole pages (at most CARRY_ROOM).
std::size_t write_unit();

// The loop of both programs: reads in_fd in blocks of input_size bytes,
// converts each, and writes the result to out_fd in whole write_unit()s,
// the bytes after the last whole unit carried in front of the next block
// (see BlockPipeline for the threads a long stream runs in).
FilterResult convert_stream(int in_fd, int out_fd, const StreamBlocks& blocks, BlockConversion convert);

// True when the command line asks for the usage line instead of a
// conversion: the first argument, if any, begins with "-".
bool wants_usage(int argc, char* const argv[]);

// The exit status of a program that ran a conversion: reports a failed
// read or write on standard error as "<program>: read error: <text>" or
// "<program>: write error: <text>" and gives 1, else checks that standard
// output lost nothing and gives 0.
int finish_filter(const char* program, FilterResult result);

}  // namespace line_endings

#pragma once

#include <cstddef>

#include "line_endings/block_writer.h"

namespace line_endings {

// How a conversion of one input stream ended.
enum class FilterStatus { done, read_failed, write_failed };

struct FilterResult {
  FilterStatus status;
  int errnum;  // the system error of a failed read or write, else 0
};

// Copies in_fd to out_fd until the end of input, leaving out every CR.
// Memory stays BlockWriter::BLOCKS fixed blocks whatever the input's length.
FilterResult crstrip_stream(int in_fd, int out_fd);

// Copies in_fd to out_fd until the end of input, leaving out every CR and
// writing every LF as CR LF. Memory stays one fixed input block and
// BlockWriter::BLOCKS fixed output blocks.
FilterResult crplus_stream(int in_fd, int out_fd);

// Bytes read at a time: large enough that a file's writes pay their fixed
// costs rarely (bench/ shows 128 KiB costing a tenth more when writing to
// a file), small enough to stay in the processor's caches between the read
// and the write.
constexpr std::size_t BLOCK_SIZE = 512 * 1024;

// Room kept in front of each converted block for the bytes carried over
// from the block before: enough for less than a page on any Linux page size.
constexpr std::size_t CARRY_ROOM = 65536;

// The unit every write but the last is a multiple of: the page size, so
// that a file's page cache takes whole pages (at most CARRY_ROOM).
std::size_t write_unit();

// Turns in[0, size) into out and gives the number of bytes made; in and
// out may be the same block.
using BlockConversion = std::size_t (*)(char* in, std::size_t size, char* out);

// The blocks a conversion cycles through, one after the other: the block
// to read into and the block to convert into, each output block with
// CARRY_ROOM bytes free in front of it. An input block may be the output
// block (a conversion in place), or one block for every turn.
struct StreamBlocks {
  char* input[BlockWriter::BLOCKS];
  char* output[BlockWriter::BLOCKS];
  std::size_t input_size;
};

// The loop of both programs: reads in_fd in blocks of input_size bytes,
// converts each, and writes the result to out_fd in whole units, the bytes
// after the last whole unit carried in front of the next block. From the
// second block on, the writes run in a thread of their own (BlockWriter)
// while the next block is read and converted. What was converted is
// written before a failed read is reported; a failed write wins over a
// failed read, and stops the reading.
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

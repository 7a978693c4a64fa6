#pragma once

#include <cstddef>
#include <sys/types.h>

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

// Room kept in front of each converted block for the bytes carried over
// from the block before: enough for less than a page on any Linux page size.
constexpr std::size_t CARRY_ROOM = 65536;

// The unit every write but the last is a multiple of: the page size, so
// that a file's page cache takes whole pages (at most CARRY_ROOM).
std::size_t write_unit();

// Turns in[0, size) into out and gives the number of bytes made; in and
// out may be the same block.
using BlockConversion = std::size_t (*)(char* in, std::size_t size, char* out);

// Called before each piece of a mapped input is converted, with the offset
// of the piece in the file: lets a test change the file at that point.
using PieceHook = void (*)(int in_fd, off_t offset, void* context);

// How convert_stream may take a regular file: straight from its pages, in
// windows of window bytes (a multiple of the page size), or, when window
// is 0, through read like any other input.
struct MappedInput {
  std::size_t window = 0;
  PieceHook before_piece = nullptr;
  void* context = nullptr;
};

// Bytes of a regular file mapped at a time: resident memory stays this
// much above the blocks whatever the file's size.
constexpr std::size_t MAP_WINDOW = 4 * 1024 * 1024;

// The loop of both programs: reads in_fd in blocks of input_size bytes into
// input, converts each into output, which has CARRY_ROOM bytes free in
// front of it, and writes the result to out_fd in whole units, the bytes
// after the last whole unit carried in front of the next block. What was
// converted is written before a failed read is reported.
// With mapped.window set and in_fd a regular file that can be mapped, the
// pieces of input_size bytes are converted from the file's pages instead;
// a file that shrinks meanwhile ends where it now ends, as with read, and
// the file offset is left at the end of what was consumed. convert must
// then leave its input unchanged.
FilterResult convert_stream(int in_fd, int out_fd, char* input, std::size_t input_size, char* output,
                            BlockConversion convert, MappedInput mapped = {});

// True when the command line asks for the usage line instead of a
// conversion: the first argument, if any, begins with "-".
bool wants_usage(int argc, char* const argv[]);

// The exit status of a program that ran a conversion: reports a failed
// read or write on standard error as "<program>: read error: <text>" or
// "<program>: write error: <text>" and gives 1, else checks that standard
// output lost nothing and gives 0.
int finish_filter(const char* program, FilterResult result);

}  // namespace line_endings

// crstrip's and crplus's stream loop over arbitrary text in small blocks
// of arbitrary size, so that a few KiB span many blocks and its threads
// really run, or on one processor, where it runs in turn: from a file
// (read at offsets where the output is a file) or a pipe written in pieces
// of arbitrary sizes, into a file, a pipe or a socket that keeps each
// write apart, the bytes that come out must be the whole text converted
// in one piece, every write but the last must be whole units, and a file
// must be left read to its end. Each input takes one way in and out, so
// that the fuzzer learns which inputs are new to which way.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "line_endings/block_pipeline.h"
#include "line_endings/crplus_block.h"
#include "line_endings/crstrip_block.h"
#include "line_endings/filter.h"
#include "line_endings/slow_conversions.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using line_endings::BlockConversion;
using line_endings::CARRY_ROOM;
using line_endings::SLOTS;

// Control bits of the first byte; the bits above FROM_PIPE, taken modulo
// 3, choose the sink.
constexpr std::uint8_t ONE_PROCESSOR = 1;  // run where only one processor is allowed
constexpr std::uint8_t CRPLUS = 2;         // crplus's conversion, else crstrip's
constexpr std::uint8_t FROM_PIPE = 4;      // read from a pipe written in pieces, else from a file
constexpr unsigned SINK_SHIFT = 3;
constexpr std::size_t MOST_CUTS = 32;
// The blocks' largest size, which one byte chooses.
constexpr std::size_t MOST_BLOCK = 256;
// The most one write may hold: a block's output and less than a unit
// (at most CARRY_ROOM) carried in front of it.
constexpr std::size_t MOST_WRITE = CARRY_ROOM + line_endings::crplus_room(MOST_BLOCK);

enum class Source { REGULAR_FILE, PIPE };
enum class Sink { REGULAR_FILE, PIPE, PACKETS };

std::size_t strip(char* in, std::size_t size, char*) { return line_endings::crstrip_block(in, size); }
std::size_t plus(char* in, std::size_t size, char* out) { return line_endings::crplus_block(in, size, out); }

// Each slot's blocks, exactly as large as the stream loop may use, so that
// the sanitizers catch a byte read or written past them: crstrip's
// converted where it is read, crplus's into a block twice as large.
struct Blocks {
  std::vector<char> strip_blocks[SLOTS];
  std::vector<char> plus_input[SLOTS];
  std::vector<char> plus_output[SLOTS];

  explicit Blocks(std::size_t block_size) {
    for (unsigned k = 0; k < SLOTS; ++k) {
      strip_blocks[k].resize(CARRY_ROOM + block_size);
      plus_input[k].resize(block_size);
      plus_output[k].resize(CARRY_ROOM + line_endings::crplus_room(block_size));
    }
  }
  line_endings::StreamBlocks for_strip(std::size_t block_size) {
    line_endings::StreamBlocks b{};
    for (unsigned k = 0; k < SLOTS; ++k) b.input[k] = b.output[k] = strip_blocks[k].data() + CARRY_ROOM;
    b.input_size = block_size;
    return b;
  }
  line_endings::StreamBlocks for_plus(std::size_t block_size) {
    line_endings::StreamBlocks b{};
    for (unsigned k = 0; k < SLOTS; ++k) {
      b.input[k] = plus_input[k].data();
      b.output[k] = plus_output[k].data() + CARRY_ROOM;
    }
    b.input_size = block_size;
    return b;
  }
};

// What one run is given.
struct Run {
  const std::string& text;  // the file's bytes
  std::size_t skip;         // where the stream begins in them
  fuzzsupport::Cutter cuts;  // the pieces a pipe is written in
  std::size_t unit;
};

// What came out of one run, and the sizes of its writes where the sink
// keeps them apart.
struct Outcome {
  line_endings::FilterResult result;
  std::string bytes;
  std::vector<std::size_t> writes;
};

Outcome run_once(const Run& run, const line_endings::StreamBlocks& blocks, BlockConversion convert,
                 Source source, Sink sink) {
  Outcome outcome{};
  int in = -1, in_write_end = -1;
  std::thread shell;
  std::atomic<bool> written_all{false};
  if (source == Source::REGULAR_FILE) {
    in = memfd_create("fuzz-pipeline-in", 0);
    FUZZ_CHECK(in >= 0);
    FUZZ_CHECK(write(in, run.text.data(), run.text.size()) == static_cast<ssize_t>(run.text.size()));
    FUZZ_CHECK(lseek(in, static_cast<off_t>(run.skip), SEEK_SET) == static_cast<off_t>(run.skip));
  } else {
    int ends[2];
    FUZZ_CHECK(pipe(ends) == 0);
    in = ends[0];
    in_write_end = ends[1];
    shell = std::thread([&, cuts = run.cuts]() mutable {
      for (std::size_t at = run.skip; at < run.text.size();) {
        const std::size_t piece = cuts.next(run.text.size() - at);
        FUZZ_CHECK(fuzzsupport::write_and_wait_drained(in_write_end, in, run.text.data() + at, piece));
        at += piece;
      }
      written_all = true;
      close(in_write_end);
    });
  }

  int out = -1, out_read_end = -1;
  std::thread reader;
  if (sink == Sink::REGULAR_FILE) {
    out = memfd_create("fuzz-pipeline-out", 0);
    FUZZ_CHECK(out >= 0);
  } else {
    int ends[2];
    if (sink == Sink::PIPE) {
      FUZZ_CHECK(pipe(ends) == 0);
    } else {
      FUZZ_CHECK(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends) == 0);
    }
    out_read_end = ends[0];
    out = ends[1];
    reader = std::thread([&] {
      char piece[MOST_WRITE];
      // MSG_TRUNC gives a packet's whole size, should it not fit.
      const auto take = [&] {
        return sink == Sink::PACKETS ? recv(out_read_end, piece, sizeof piece, MSG_TRUNC)
                                     : read(out_read_end, piece, sizeof piece);
      };
      for (ssize_t n; (n = take()) > 0;) {
        FUZZ_CHECK(static_cast<std::size_t>(n) <= sizeof piece);
        outcome.bytes.append(piece, static_cast<std::size_t>(n));
        if (sink == Sink::PACKETS) outcome.writes.push_back(static_cast<std::size_t>(n));
      }
    });
  }

  line_endings::BlockPipeline pipeline(blocks, convert, run.unit);
  outcome.result = pipeline.run(in, out);

  // The pipe is read to its end, which its writer gives only once it has
  // written everything; else the writer would wait for ever.
  if (source == Source::PIPE) FUZZ_CHECK(written_all);
  if (shell.joinable()) shell.join();
  // The file is left read to its end, where plain reads would have left it.
  if (source == Source::REGULAR_FILE) FUZZ_CHECK(lseek(in, 0, SEEK_CUR) == static_cast<off_t>(run.text.size()));
  if (sink == Sink::REGULAR_FILE) outcome.bytes = fuzzsupport::file_contents(out);
  close(out);
  if (reader.joinable()) reader.join();
  if (out_read_end >= 0) close(out_read_end);
  close(in);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t control = data[0];
  const bool one_processor = (control & ONE_PROCESSOR) != 0;
  const bool crplus = (control & CRPLUS) != 0;
  const Source source = control & FROM_PIPE ? Source::PIPE : Source::REGULAR_FILE;
  const Sink sink = static_cast<Sink>((control >> SINK_SHIFT) % 3);
  // Blocks of 1 to 256 bytes: a few KiB of input make many.
  const std::size_t block_size = std::size_t{1} + data[1] % MOST_BLOCK;
  // Units of 1 to 255 bytes, or the programs' own (a page, more than most inputs hold).
  const std::size_t unit = data[2] != 0 ? data[2] : line_endings::write_unit();
  const std::uint8_t skip_byte = data[3];
  data += 4;
  size -= 4;
  fuzzsupport::Cutter cuts;
  if (!fuzzsupport::take_cutter(data, size, MOST_CUTS, cuts)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Run run{text, skip_byte % (text.size() + 1), cuts, unit};
  const std::string stream = text.substr(run.skip);
  const std::string expected = crplus ? line_endings::plus_slowly(stream) : line_endings::strip_slowly(stream);

  Blocks blocks(block_size);
  Outcome outcome{};
  // In a thread of its own, so that limiting it to one processor leaves the fuzzer's as it was.
  std::thread([&] {
    if (one_processor) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(static_cast<std::size_t>(sched_getcpu()), &one);
      FUZZ_CHECK(sched_setaffinity(0, sizeof one, &one) == 0);
    }
    outcome = crplus ? run_once(run, blocks.for_plus(block_size), plus, source, sink)
                     : run_once(run, blocks.for_strip(block_size), strip, source, sink);
  }).join();
  FUZZ_CHECK(outcome.result.status == line_endings::FilterStatus::DONE);
  FUZZ_CHECK(outcome.result.errnum == 0);
  FUZZ_CHECK(outcome.bytes == expected);
  for (std::size_t k = 0; k + 1 < outcome.writes.size(); ++k) FUZZ_CHECK(outcome.writes[k] % run.unit == 0);
  return 0;
}

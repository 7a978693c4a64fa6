// The relay of a confined shell's output to a terminal, over arbitrary
// bytes written into its pipes in pieces of arbitrary sizes, in a UTF-8
// locale and in another, one stream or two at once: what reaches each
// destination must be that stream escaped in one piece, whatever the
// relay's reads cut it into and however the two streams' pieces take
// turns; and a destination whose reader has gone must stop its own
// stream's writer (its next write fails with EPIPE, as into the
// destination itself) without stopping the other stream or leaving its
// writer blocked on a full pipe.

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "tests/fuzz/fuzz_support.h"
#include "unpacker/confine/terminal_relay.h"
#include "unpacker/display_text.h"

namespace {

// Control bits of the first byte.
constexpr std::uint8_t UTF8_MODE = 1;     // the relay runs in a UTF-8 locale
constexpr std::uint8_t TWO_STREAMS = 2;   // standard output and error, each its own pipe
constexpr std::uint8_t INTO_PIPES = 4;    // the destinations are pipes, read as the relay writes, not files
constexpr std::uint8_t LAST_REFUSES = 8;  // the last stream's destination is a pipe nobody reads any more
constexpr std::size_t MOST_CUTS = 32;

std::string escaped_whole(const std::string& text, bool utf8) {
  std::string shown(peelarc::escaped_capacity(text.size()), '\0');
  peelarc::EscapeState state;
  std::size_t written = peelarc::escape_for_display(text.data(), text.size(), utf8, state, shown.data());
  written += peelarc::finish_escape(utf8, state, shown.data() + written);
  shown.resize(written);
  return shown;
}

// Where one stream goes, and what reached it.
struct Destination {
  int write_end = -1;
  int read_end = -1;  // of a pipe; -1 for a file
  bool refuses = false;
  std::thread reader;
  std::string got;

  void open(bool into_pipe, bool refusing) {
    refuses = refusing;
    if (into_pipe || refusing) {
      int ends[2];
      FUZZ_CHECK(pipe(ends) == 0);
      read_end = ends[0];
      write_end = ends[1];
      if (refusing) {
        close(read_end);
        read_end = -1;
      } else {
        reader = std::thread([this] {
          char piece[4096];
          for (ssize_t n; (n = read(read_end, piece, sizeof piece)) > 0;) got.append(piece, static_cast<std::size_t>(n));
        });
      }
    } else {
      write_end = memfd_create("fuzz-relay-out", 0);
      FUZZ_CHECK(write_end >= 0);
    }
  }

  // Once the relay has ended: everything that reached it.
  void close_up() {
    if (read_end < 0 && !refuses) got = fuzzsupport::file_contents(write_end);
    close(write_end);
    if (reader.joinable()) reader.join();
    if (read_end >= 0) close(read_end);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint8_t control = data[0];
  const bool utf8 = (control & UTF8_MODE) != 0;
  const int count = control & TWO_STREAMS ? 2 : 1;
  const std::size_t second_at = static_cast<std::size_t>(data[1]) << 8 | data[2];
  data += 3;
  size -= 3;
  fuzzsupport::Cutter cutter;
  if (!fuzzsupport::take_cutter(data, size, MOST_CUTS, cutter)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Standard error's stream, where there are two, begins part way through.
  const std::size_t split = count == 2 ? second_at % (text.size() + 1) : text.size();
  const std::string streams[2] = {text.substr(0, split), text.substr(split)};

  // A write into a pipe nobody reads fails with EPIPE instead of ending the run.
  static const bool pipe_signal_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  FUZZ_CHECK(pipe_signal_ignored);
  fuzzsupport::use_locale(utf8);

  int inputs[2][2];
  Destination destinations[2];
  int from[2], to[2];
  for (int i = 0; i < count; ++i) {
    FUZZ_CHECK(pipe(inputs[i]) == 0);
    destinations[i].open((control & INTO_PIPES) != 0, (control & LAST_REFUSES) != 0 && i == count - 1);
    from[i] = inputs[i][0];
    to[i] = destinations[i].write_end;
  }

  // Set just before each stream is closed, so that a relay that has seen
  // a stream end finds it set.
  std::atomic<bool> closed[2] = {false, count == 1};
  // The shell's side: the streams take turns, a piece each, each piece
  // taken by the relay before the next is written, so that the reads fall
  // where the pieces end; a stream used up is closed at once.
  std::thread shell([&] {
    std::size_t written[2] = {0, 0};
    bool open[2] = {true, count == 2};
    for (int turn = 0; open[0] || open[1]; turn ^= 1) {
      const int i = open[turn] ? turn : turn ^ 1;
      const std::size_t left = streams[i].size() - written[i];
      const std::size_t piece = cutter.next(left);
      const bool taken =
          fuzzsupport::write_and_wait_drained(inputs[i][1], inputs[i][0], streams[i].data() + written[i], piece);
      // Only the stream whose destination refuses may lose its reader.
      FUZZ_CHECK(taken || destinations[i].refuses);
      written[i] += piece;
      if (written[i] == streams[i].size() || !taken) {
        closed[i] = true;
        close(inputs[i][1]);
        open[i] = false;
      }
    }
  });
  peelarc::relay_escaped(from, to, count);
  // The relay ends only once every stream has, or has lost its reader
  // with its destination: one it left would keep its writer waiting for
  // ever. The refused stream's writer, stopped, ends too (else the join
  // hangs, which the fuzzer reports).
  FUZZ_CHECK((closed[0] || destinations[0].refuses) && (closed[1] || destinations[1].refuses));
  shell.join();

  for (int i = 0; i < count; ++i) {
    close(inputs[i][0]);
    destinations[i].close_up();
    if (!destinations[i].refuses) FUZZ_CHECK(destinations[i].got == escaped_whole(streams[i], utf8));
  }
  return 0;
}

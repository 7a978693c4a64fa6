#include "line_endings/block_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "line_endings/text_file_test_support.h"

namespace line_endings {
namespace {

// Small blocks and units, so that a test's input of some hundred kilobytes
// runs through every slot many times over.
constexpr std::size_t INPUT_SIZE = 4096;
constexpr std::size_t UNIT = 512;
constexpr std::size_t OUTPUT_ROOM = 2 * INPUT_SIZE;

// Doubles every 'd' and drops every 'x', into another block; some blocks
// take a while, so that the converters finish them out of order.
std::size_t double_and_drop(char* in, std::size_t size, char* out) {
  if (size > 0 && static_cast<unsigned char>(in[0]) % 7 == 0)
    std::this_thread::sleep_for(std::chrono::microseconds(300));
  std::size_t made = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (in[i] == 'x') continue;
    out[made++] = in[i];
    if (in[i] == 'd') out[made++] = 'd';
  }
  return made;
}

std::string double_and_drop(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == 'x') continue;
    out += c;
    if (c == 'd') out += 'd';
  }
  return out;
}

std::string some_text(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < size) text += "abdxyz\n"[random() % 7];
  return text;
}

// Every slot's own input and output block, the carry room in front of each output.
struct TestBlocks {
  alignas(CARRY_ROOM) char input[SLOTS][INPUT_SIZE];
  alignas(CARRY_ROOM) char output[SLOTS][CARRY_ROOM + OUTPUT_ROOM];
  StreamBlocks blocks() {
    StreamBlocks b{};
    for (unsigned k = 0; k < SLOTS; ++k) {
      b.input[k] = input[k];
      b.output[k] = output[k] + CARRY_ROOM;
    }
    b.input_size = INPUT_SIZE;
    return b;
  }
};
TestBlocks test_blocks;

FilterResult run_pipeline(int in_fd, int out_fd) {
  BlockPipeline pipeline(test_blocks.blocks(), double_and_drop, UNIT);
  return pipeline.run(in_fd, out_fd);
}

// A socket pair fed from a thread in pieces of uneven sizes, and read to
// its end (or to `most` bytes, then closed) by another.
class SocketPeer {
 public:
  SocketPeer(const std::string& text, std::size_t most = std::string::npos) {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, input_), 0);
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, output_), 0);
    feeder_ = std::thread([this, text] {
      std::size_t at = 0;
      for (std::size_t k = 0; at < text.size(); ++k) {
        const std::size_t size = std::min(text.size() - at, std::size_t{1} + k * 7919 % 9001);
        if (::send(input_[1], text.data() + at, size, MSG_NOSIGNAL) <= 0) break;
        at += size;
      }
      ::close(input_[1]);
    });
    drain_ = std::thread([this, most] {
      char piece[65536];
      while (got.size() < most) {
        const ssize_t n = ::read(output_[0], piece, std::min(sizeof piece, most - got.size()));
        if (n <= 0) break;
        got.append(piece, static_cast<std::size_t>(n));
      }
      ::close(output_[0]);
    });
  }
  ~SocketPeer() {
    finish();
    ::close(input_[0]);
  }
  int in() const { return input_[0]; }
  int out() const { return output_[1]; }
  // Ends the writing side and waits until everything written is read.
  void finish() {
    if (output_[1] < 0) return;
    ::close(output_[1]);
    output_[1] = -1;
    // The input side is shut, so a feeder that nobody reads any more ends.
    ::shutdown(input_[0], SHUT_RDWR);
    drain_.join();
    feeder_.join();
  }
  std::string got;

 private:
  int input_[2] = {-1, -1};
  int output_[2] = {-1, -1};
  std::thread feeder_;
  std::thread drain_;
};

// Runs `work` in a thread of its own that may use one processor only, or
// any, so that both the threads' way and the one-thread way are tried.
void on_processors(bool one_only, const std::function<void()>& work) {
  std::thread([&] {
    if (one_only) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(static_cast<std::size_t>(::sched_getcpu()), &one);
      ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    }
    work();
  }).join();
}

class OnProcessors : public ::testing::TestWithParam<bool> {};

TEST_P(OnProcessors, WritesEveryBlockConvertedInOrder) {
  // Empty, one block, the second block as the end, and many blocks.
  for (const std::size_t size : {std::size_t{0}, std::size_t{100}, INPUT_SIZE + 1, std::size_t{700'001}}) {
    const std::string text = some_text(size, static_cast<unsigned>(size));
    on_processors(GetParam(), [&] {
      SocketPeer peer(text);
      const FilterResult result = run_pipeline(peer.in(), peer.out());
      peer.finish();
      EXPECT_EQ(result.status, FilterStatus::DONE) << size;
      EXPECT_EQ(result.errnum, 0) << size;
      EXPECT_EQ(peer.got, double_and_drop(text)) << size;
    });
  }
}

TEST_P(OnProcessors, ReadsFromTheOffsetAndLeavesItAtTheEnd) {
  // Sizes around whole numbers of blocks, so that the last block read is
  // full, short or empty; the input already read up to `skip`. Into a
  // file, so that the converters read the input themselves.
  for (const std::size_t size : {std::size_t{9 * INPUT_SIZE}, std::size_t{9 * INPUT_SIZE + 1}, std::size_t{700'001}}) {
    const std::size_t skip = 1000;
    const std::string text = some_text(size, static_cast<unsigned>(size));
    on_processors(GetParam(), [&] {
      TextFile in(text, static_cast<off_t>(skip)), out;
      const FilterResult result = run_pipeline(in.fd(), out.fd());
      EXPECT_EQ(result.status, FilterStatus::DONE) << size;
      EXPECT_EQ(out.contents(), double_and_drop(text.substr(skip))) << size;
      EXPECT_EQ(in.offset(), static_cast<off_t>(size)) << size;
    });
  }
}

TEST_P(OnProcessors, AFailedWriteEndsTheRunAndTheReading) {
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  const std::string text = some_text(4'000'000, 5);
  on_processors(GetParam(), [&] {
    // The reader takes some blocks' worth and leaves, a socket's input
    // read in turn; then a file's input, read by the converters, into a
    // file that may not grow.
    {
      SocketPeer peer(text, 5 * INPUT_SIZE);
      const FilterResult result = run_pipeline(peer.in(), peer.out());
      EXPECT_EQ(result.status, FilterStatus::WRITE_FAILED);
      EXPECT_EQ(result.errnum, EPIPE);
      // The rest of the input stays unread: what is left in the socket.
      char probe[1];
      EXPECT_EQ(::recv(peer.in(), probe, 1, MSG_DONTWAIT | MSG_PEEK), 1) << "the whole input was read";
      peer.finish();
      EXPECT_EQ(peer.got, double_and_drop(text).substr(0, 5 * INPUT_SIZE));
    }
    {
      // A file that may grow no further than some blocks' worth.
      TextFile in(text), out;
      const auto old_size_handler = std::signal(SIGXFSZ, SIG_IGN);
      rlimit old_limit{};
      ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
      rlimit limit = old_limit;
      limit.rlim_cur = 5 * INPUT_SIZE;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      const FilterResult result = run_pipeline(in.fd(), out.fd());
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
      std::signal(SIGXFSZ, old_size_handler);
      EXPECT_EQ(result.status, FilterStatus::WRITE_FAILED);
      EXPECT_EQ(result.errnum, EFBIG);
      EXPECT_GE(in.offset(), static_cast<off_t>(5 * INPUT_SIZE));
      EXPECT_LT(in.offset(), static_cast<off_t>(text.size())) << "the whole input was read";
      EXPECT_EQ(out.contents(), double_and_drop(text).substr(0, 5 * INPUT_SIZE));
    }
  });
  std::signal(SIGPIPE, old_handler);
}

TEST_P(OnProcessors, WritesWhatWasReadBeforeAFailedRead) {
  // Some blocks' worth arrives, then reading fails: a peer that goes away
  // with bytes of ours unread resets the connection.
  const std::string text = some_text(20 * INPUT_SIZE + 77, 8);
  on_processors(GetParam(), [&] {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ASSERT_EQ(::write(fds[0], "x", 1), 1);
    ::close(fds[1]);
    SocketPeer peer("");
    const FilterResult result = run_pipeline(fds[0], peer.out());
    ::close(fds[0]);
    peer.finish();
    EXPECT_EQ(result.status, FilterStatus::READ_FAILED);
    EXPECT_EQ(result.errnum, ECONNRESET);
    EXPECT_EQ(peer.got, double_and_drop(text));
  });
}

// A file that grows while it is read: the conversion of its first short
// block appends to it, as a writer racing the reader would. What was added
// is read on from the offset after that block, by plain reads, and the
// offset is left at the new end.
int growing_fd = -1;
std::string growth;
std::atomic<bool> grown{false};

std::size_t double_and_grow(char* in, std::size_t size, char* out) {
  if (size > 0 && size < INPUT_SIZE && !grown.exchange(true)) {
    struct stat status;
    EXPECT_EQ(::fstat(growing_fd, &status), 0);
    EXPECT_EQ(::pwrite(growing_fd, growth.data(), growth.size(), status.st_size), static_cast<ssize_t>(growth.size()));
  }
  return double_and_drop(in, size, out);
}

TEST_P(OnProcessors, AGrowingFileIsReadToItsNewEnd) {
  for (unsigned round = 0; round < 30; ++round) {
    const std::string text = some_text(9 * INPUT_SIZE + 100, 11 + round);
    growth = some_text(3 * INPUT_SIZE + 7, 99 + round);
    on_processors(GetParam(), [&] {
      TextFile in(text), out;
      growing_fd = in.fd();
      grown = false;
      BlockPipeline pipeline(test_blocks.blocks(), double_and_grow, UNIT);
      EXPECT_EQ(pipeline.run(in.fd(), out.fd()).status, FilterStatus::DONE);
      ASSERT_TRUE(grown) << round;
      EXPECT_EQ(out.contents(), double_and_drop(text + growth)) << round;
      EXPECT_EQ(in.offset(), static_cast<off_t>(text.size() + growth.size())) << round;
    });
  }
}

// A long stream into a pipe asks the pipe for room for a whole block; a
// short one leaves the pipe as it found it.
TEST(BlockPipeline, GrowsAPipeItWritesALongStreamInto) {
  for (const std::size_t size : {std::size_t{100}, std::size_t{300'000}}) {
    TextFile in(some_text(size, 3));
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const int before = ::fcntl(ends[1], F_GETPIPE_SZ);
    std::thread drain([read_end = ends[0]] {
      char piece[65536];
      while (::read(read_end, piece, sizeof piece) > 0) {
      }
    });
    EXPECT_EQ(run_pipeline(in.fd(), ends[1]).status, FilterStatus::DONE);
    const int after = ::fcntl(ends[1], F_GETPIPE_SZ);
    ::close(ends[1]);
    drain.join();
    ::close(ends[0]);
    if (size < 2 * INPUT_SIZE)
      EXPECT_EQ(after, before) << size;
    else
      EXPECT_GE(after, 512 * 1024) << size;
  }
}

INSTANTIATE_TEST_SUITE_P(BlockPipeline, OnProcessors, ::testing::Values(false, true),
                         [](const auto& one) { return std::string(one.param ? "OneProcessor" : "Several"); });

}  // namespace
}  // namespace line_endings

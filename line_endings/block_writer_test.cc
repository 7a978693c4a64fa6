#include "line_endings/block_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace line_endings {
namespace {

// Reads a pipe to its end (or to `most` bytes, then closes it) beside the test.
class PipeReader {
 public:
  explicit PipeReader(std::size_t most = std::string::npos) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    write_end = ends[1];
    thread_ = std::thread([this, read_end = ends[0], most] {
      char piece[65536];
      while (got.size() < most) {
        const ssize_t n = ::read(read_end, piece, std::min(sizeof piece, most - got.size()));
        if (n <= 0) break;
        got.append(piece, static_cast<std::size_t>(n));
      }
      ::close(read_end);
    });
  }
  // Closes the write end and waits for the reader.
  std::string finish() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
    thread_.join();
    return got;
  }
  ~PipeReader() {
    if (thread_.joinable()) finish();
  }
  int write_end = -1;

 private:
  std::string got;
  std::thread thread_;
};

// Each block refilled as soon as the writer allows, so that a block
// overwritten while still waiting to be written shows in the output.
TEST(BlockWriter, WritesEveryBlockInOrderWhileTheNextAreFilled) {
  constexpr std::size_t SIZE = 70'001;
  static char blocks[BlockWriter::BLOCKS][SIZE];
  for (const unsigned count : {1u, 2u, 5u, 200u}) {
    PipeReader reader;
    std::string expected;
    {
      BlockWriter writer(reader.write_end);
      for (unsigned k = 0; k < count; ++k) {
        writer.wait_for_room();
        char* const block = blocks[k % BlockWriter::BLOCKS];
        const std::size_t size = SIZE - k % 7;
        for (std::size_t i = 0; i < size; i += 1000)
          std::snprintf(block + i, std::min<std::size_t>(1000, size - i), "%u/%zu;", k, i);
        std::memset(block + size - 1, 'a' + k % 26, 1);
        expected.append(block, size);
        if (k + 1 < count)
          writer.hand_over(block, size);
        else
          writer.finish_with(block, size);
      }
      EXPECT_EQ(writer.error(), 0);
    }
    EXPECT_TRUE(reader.finish() == expected) << count << " blocks";
  }
}

TEST(BlockWriter, EmptyBlocksWriteNothing) {
  PipeReader reader;
  BlockWriter writer(reader.write_end);
  for (int k = 0; k < 3; ++k) {
    writer.wait_for_room();
    writer.hand_over("x", 0);
  }
  writer.finish_with("tail", 4);
  EXPECT_EQ(writer.error(), 0);
  EXPECT_EQ(reader.finish(), "tail");
}

// A refusal of the first block (written in place) and of a later one
// (written by the thread): each is kept, and nothing is written after it.
TEST(BlockWriter, KeepsTheFirstRefusedWritesError) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  {
    BlockWriter writer(full);
    writer.hand_over("a\n", 2);
    writer.wait_for_room();
    EXPECT_EQ(writer.error(), ENOSPC);
  }
  ::close(full);

  // The pipe's reader takes the first block and leaves: the thread's
  // writes then meet EPIPE, which the writer keeps.
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  constexpr std::size_t SIZE = 65536;
  static char blocks[BlockWriter::BLOCKS][SIZE];
  PipeReader reader(SIZE);
  BlockWriter writer(reader.write_end);
  unsigned handed = 0;
  for (; handed < 10'000; ++handed) {
    writer.wait_for_room();
    if (writer.error() != 0) break;
    writer.hand_over(blocks[handed % BlockWriter::BLOCKS], SIZE);
  }
  writer.finish();
  EXPECT_EQ(writer.error(), EPIPE);
  EXPECT_LT(handed, 10'000u);
  EXPECT_EQ(reader.finish().size(), SIZE);
  std::signal(SIGPIPE, old_handler);
}

}  // namespace
}  // namespace line_endings

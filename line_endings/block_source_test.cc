/*
 * Checks how blocks of input are read: each at an offset worked out from its number, or one after
 * another from the descriptor's own offset. The tests build a source with choose_block_source or
 * reads_in_turn (two spell one out by hand), pass Slots through read_block, and then look at the
 * byte count, the error and what following makes of them. The descriptor's offset is the state
 * they watch throughout: reads at offsets must leave it alone, while resume_plain_reads and
 * leave_offset_after must put it where plain reading would have left it.
 */
#include "line_endings/block_source.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "line_endings/text_file_test_support.h"

namespace line_endings {
namespace {

constexpr std::size_t SIZE = 1000;

// Both ends of a pipe or a socket pair, closed at the end of the test.
class Ends {
 public:
  // A failed call is reported with EXPECT, since gtest's ASSERT macros return from the function
  // and cannot be used in a constructor.
  explicit Ends(bool socket) {
    EXPECT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) : ::pipe(fds_), 0);
  }
  ~Ends() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  // A copy would close the same two descriptors a second time, perhaps after their numbers had
  // been given to another file.
  Ends(const Ends&) = delete;
  Ends& operator=(const Ends&) = delete;
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

// Counts upwards, so that a block read from the wrong place shows as different text. The last
// number is cut to fit: numbered(5) builds "0 1 2 " and keeps "0 1 2".
std::string numbered(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; text.size() < size; ++i) text += std::to_string(i) + ' ';
  text.resize(size);
  return text;
}

Slot block(unsigned long long seq, std::size_t bytes_in = 0, int errnum = 0) {
  Slot b;
  b.seq = seq;
  b.bytes_in = bytes_in;
  b.errnum = errnum;
  return b;
}

TEST(BlockSource, ReadsAtOffsetsOnlyAFileReadInWholeBlocksIntoNeitherPipeNorSocket) {
  enum Kind { FILE_, PIPE, SOCKET, DEVICE };
  struct Case {
    Kind in, out;
    std::size_t got;
    SourceWay way;
  } cases[] = {
      {FILE_, FILE_, SIZE, SourceWay::AT_OFFSETS},  {FILE_, DEVICE, SIZE, SourceWay::AT_OFFSETS},
      {FILE_, FILE_, SIZE - 1, SourceWay::IN_TURN}, {FILE_, PIPE, SIZE, SourceWay::IN_TURN},
      {FILE_, SOCKET, SIZE, SourceWay::IN_TURN},    {PIPE, FILE_, SIZE, SourceWay::IN_TURN},
      {SOCKET, FILE_, SIZE, SourceWay::IN_TURN},
  };
  for (const Case& c : cases) {
    // 2017 is not a multiple of the block size, so the base expected below can come only from the
    // file's offset, not from block number times size.
    const off_t at = 2 * SIZE + 17;
    TextFile in_file(numbered(10 * SIZE), at), out_file;
    Ends pipe(false), socket(true);
    const int devnull = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(devnull, 0);
    // DEVICE gives the null device whichever side is asked for; the cases use it for output alone.
    const auto fd_of = [&](Kind kind, bool input) {
      switch (kind) {
        case FILE_:
          return input ? in_file.fd() : out_file.fd();
        case PIPE:
          return input ? pipe.read_end() : pipe.write_end();
        case SOCKET:
          return input ? socket.read_end() : socket.write_end();
        case DEVICE:
          break;
      }
      return devnull;
    };
    const BlockSource source = choose_block_source(fd_of(c.in, true), fd_of(c.out, false), SIZE, 2, c.got);
    ::close(devnull);
    // The kinds print as their enum values, so "0 into 1, 1000" is a file into a pipe after a full
    // block.
    const std::string label = std::to_string(c.in) + " into " + std::to_string(c.out) + ", " + std::to_string(c.got);
    EXPECT_EQ(source.way, c.way) << label;
    EXPECT_EQ(source.fd, fd_of(c.in, true)) << label;
    EXPECT_EQ(source.block_size, SIZE) << label;
    // A source read in turn is not held to any first block or base.
    if (c.way == SourceWay::AT_OFFSETS) {
      EXPECT_EQ(source.first, 2u) << label;
      EXPECT_EQ(source.base, at) << label;
    }
    EXPECT_EQ(in_file.offset(), at) << label;
  }
}

TEST(BlockSource, ReadsEachBlockAtItsOwnOffsetAndLeavesTheFilesOffset) {
  const std::string text = numbered(5 * SIZE + 300);
  // Block 2 begins at byte 2001 of 5300, so block 5 begins at 5001 and gets the last 299 bytes,
  // and block 6 would begin at 6001, past the end.
  const off_t at = 2 * SIZE + 1;
  TextFile in(text, at), out;
  const BlockSource source = choose_block_source(in.fd(), out.fd(), SIZE, 2, SIZE);
  ASSERT_EQ(source.way, SourceWay::AT_OFFSETS);
  // Blocks out of order, the short last one and one past the end.
  for (const unsigned long long seq : {4u, 2u, 5u, 3u, 6u}) {
    EXPECT_TRUE(read_by_converter(source, seq));
    char into[SIZE];
    Slot b = block(seq);
    read_block(source, b, into);
    const std::size_t from = static_cast<std::size_t>(at) + (seq - 2) * SIZE;
    // substr throws when its start lies beyond the text, as it does for block 6, so that case is
    // settled first.
    const std::string expected = from < text.size() ? text.substr(from, SIZE) : "";
    EXPECT_EQ(b.errnum, 0) << seq;
    EXPECT_EQ(std::string(into, b.bytes_in), expected) << seq;
  }
  EXPECT_EQ(in.offset(), at);
  // Block 1 comes before the source's first block, 2, so it is not the converter's to read; in
  // turn, no block is.
  EXPECT_FALSE(read_by_converter(source, 1));
  EXPECT_FALSE(read_by_converter(reads_in_turn(in.fd(), SIZE), 7));
}

TEST(BlockSource, ReadsInTurnFromTheOffset) {
  const std::string text = numbered(SIZE + 10);
  TextFile in(text, 5);
  const BlockSource source = reads_in_turn(in.fd(), SIZE);
  char into[SIZE];
  // From offset 5, 1005 of the 1010 bytes remain: a full block, then 5 bytes, then the empty read
  // that marks the end.
  for (const std::size_t expected : {SIZE, std::size_t{5}, std::size_t{0}}) {
    Slot b = block(0);
    read_block(source, b, into);
    EXPECT_EQ(b.bytes_in, expected);
    EXPECT_EQ(b.errnum, 0);
  }
  EXPECT_EQ(in.offset(), static_cast<off_t>(text.size()));
}

TEST(BlockSource, AFailedReadGivesItsErrorAndNoBytes) {
  // A directory opens for reading, but read and pread on it fail with EISDIR, which gives a
  // dependable error for both ways.
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  char into[SIZE];
  for (const BlockSource& source :
       {reads_in_turn(directory, SIZE), BlockSource{SourceWay::AT_OFFSETS, directory, SIZE, 2, 0}}) {
    // The count starts at 77 so that a failed read has to clear it, not merely leave it alone.
    Slot b = block(3, 77);
    read_block(source, b, into);
    EXPECT_EQ(b.bytes_in, 0u);
    EXPECT_EQ(b.errnum, EISDIR);
    EXPECT_EQ(following(source, b), Following::END_OF_STREAM);
  }
  ::close(directory);
}

TEST(BlockSource, WhatFollowsABlock) {
  const BlockSource in_turn = reads_in_turn(0, SIZE);
  const BlockSource at_offsets{SourceWay::AT_OFFSETS, 0, SIZE, 2, 4096};
  struct Case {
    // A pointer, so that the failure message can tell the two sources apart by address.
    const BlockSource* source;
    Slot block;
    Following following;
  } cases[] = {
      {&in_turn, block(5, SIZE), Following::NEXT_BLOCK},
      // A read in turn may come short anywhere; only an empty one ends.
      {&in_turn, block(5, 1), Following::NEXT_BLOCK},
      {&in_turn, block(5, 0), Following::END_OF_STREAM},
      {&in_turn, block(5, 0, EIO), Following::END_OF_STREAM},
      {&at_offsets, block(2, SIZE), Following::NEXT_BLOCK},
      // The first short block read at an offset, empty too: plain reads go on.
      {&at_offsets, block(3, SIZE - 1), Following::PLAIN_READS},
      {&at_offsets, block(3, 0), Following::PLAIN_READS},
      {&at_offsets, block(3, 0, EIO), Following::END_OF_STREAM},
      // The block before the first at an offset was read in turn.
      {&at_offsets, block(1, SIZE), Following::NEXT_BLOCK},
  };
  for (const Case& c : cases)
    EXPECT_EQ(following(*c.source, c.block), c.following)
        << (c.source == &in_turn ? "in turn" : "at offsets") << ", block " << c.block.seq << ", "
        << c.block.bytes_in << " bytes, error " << c.block.errnum;
}

TEST(BlockSource, PlainReadsGoOnFromTheEndOfTheFirstShortBlockOfAGrowingFile) {
  // Two blocks were read in turn; the file then ends inside the next but one.
  const std::string text = numbered(3 * SIZE + 400);
  // Block 2 covers bytes 2000 to 2999 and block 3 starts at 3000, where 400 bytes are left.
  TextFile in(text, 2 * SIZE), out;
  const BlockSource source = choose_block_source(in.fd(), out.fd(), SIZE, 2, SIZE);
  ASSERT_EQ(source.way, SourceWay::AT_OFFSETS);
  char into[SIZE];
  Slot full = block(2), short_block = block(3);
  read_block(source, full, into);
  read_block(source, short_block, into);
  ASSERT_EQ(following(source, full), Following::NEXT_BLOCK);
  ASSERT_EQ(short_block.bytes_in, 400u);
  ASSERT_EQ(following(source, short_block), Following::PLAIN_READS);
  // The file grows before the plain reads begin: they take what it grew by.
  const std::string more = "appended later";
  // pwrite does not move the offset, so the position checked next is the work of
  // resume_plain_reads alone: 2000 + 1 * 1000 + 400 = 3400, the old end of the file.
  ASSERT_EQ(::pwrite(in.fd(), more.data(), more.size(), static_cast<off_t>(text.size())),
            static_cast<ssize_t>(more.size()));
  EXPECT_EQ(resume_plain_reads(source, short_block), 0);
  EXPECT_EQ(in.offset(), static_cast<off_t>(text.size()));
  Slot next = block(4);
  read_block(reads_in_turn(in.fd(), SIZE), next, into);
  EXPECT_EQ(std::string(into, next.bytes_in), more);
  // In turn the offset is already where the reads left it.
  ASSERT_EQ(::lseek(in.fd(), 10, SEEK_SET), 10);
  // Had the block's 5 bytes been counted again here, the offset would move off 10 and input would
  // be skipped or repeated.
  EXPECT_EQ(resume_plain_reads(reads_in_turn(in.fd(), SIZE), block(1, 5)), 0);
  EXPECT_EQ(in.offset(), 10);
}

TEST(BlockSource, AFailedWriteLeavesTheOffsetAfterTheBlocksRead) {
  TextFile in(numbered(20 * SIZE), 2 * SIZE), out;
  const BlockSource source = choose_block_source(in.fd(), out.fd(), SIZE, 2, SIZE);
  ASSERT_EQ(source.way, SourceWay::AT_OFFSETS);
  // The 7 counts blocks from the start of the stream, the two read in turn included: 2000 + (7 -
  // 2) * 1000 = 7000.
  leave_offset_after(source, 7);
  EXPECT_EQ(in.offset(), 7 * SIZE);
  // None read at an offset yet: where the first would have begun.
  leave_offset_after(source, 1);
  EXPECT_EQ(in.offset(), 2 * SIZE);
  // An offset that matches neither 7 blocks nor the base, so any move made for a source read in
  // turn would show.
  ASSERT_EQ(::lseek(in.fd(), 100, SEEK_SET), 100);
  leave_offset_after(reads_in_turn(in.fd(), SIZE), 7);
  EXPECT_EQ(in.offset(), 100);
}

}  // namespace
}  // namespace line_endings

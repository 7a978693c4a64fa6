#include "big_banner/output_block.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "big_banner/test_streams.h"

namespace {

using glyphwall::OutputBlock;
using glyphwall_test::Recorder;
constexpr std::size_t BLOCK = OutputBlock::BLOCK;

// Lines of changing length written at room(), with texts and runs of
// repeated pieces among them, until more than `blocks` and a half blocks
// are out; gives everything added, in order.
std::string fill(OutputBlock& out, std::size_t blocks = 3) {
  std::string expected;
  for (std::size_t i = 0; expected.size() < blocks * BLOCK + BLOCK / 2; ++i) {
    const std::size_t size = 1 + i * 37 % 241;
    char* room = out.room();
    for (std::size_t k = 0; k < size; ++k) room[k] = static_cast<char>('a' + (i + k) % 26);
    room[size - 1] = '\n';
    expected.append(room, size);
    out.take(size);
    if (i % 97 == 0) {
      out.put_text("EOF on std input\n");
      expected += "EOF on std input\n";
    }
    if (i % 211 == 0) {
      out.put_repeated("\x1b" "7", 2, 3000);
      for (int k = 0; k < 3000; ++k) expected += "\x1b" "7";
    }
  }
  return expected;
}

TEST(OutputBlock, WritesWholeBlocksAndTheRestAtTheEnd) {
  Recorder stream;
  OutputBlock out(stream.stream(), OutputBlock::Delivery::WHOLE_BLOCKS);
  const std::string expected = fill(out);
  const std::size_t before_end = stream.writes().size();
  out.hand_over();
  ASSERT_EQ(stream.writes().size(), before_end + 1);
  for (std::size_t i = 0; i + 1 < stream.writes().size(); ++i) EXPECT_EQ(stream.writes()[i].size(), BLOCK) << i;
  EXPECT_EQ(stream.bytes(), expected);
  EXPECT_FALSE(out.lost());
}

TEST(OutputBlock, HoldsEverythingUntilABlockIsFull) {
  Recorder stream;
  OutputBlock out(stream.stream(), OutputBlock::Delivery::WHOLE_BLOCKS);
  out.put_repeated("\n", 1, BLOCK - 1);
  out.end_piece();
  EXPECT_TRUE(stream.writes().empty());
  out.put_text("ab");
  ASSERT_EQ(stream.writes().size(), 1u);
  EXPECT_EQ(stream.writes()[0], std::string(BLOCK - 1, '\n') + "a");
  out.hand_over();
  EXPECT_EQ(stream.writes().back(), "b");
}

TEST(OutputBlock, EachPieceReachesTheStreamWhenItEnds) {
  Recorder stream;
  OutputBlock out(stream.stream(), OutputBlock::Delivery::EACH_PIECE);
  out.put_text("first ");
  out.put_format("%s %d\n", "line", 1);
  EXPECT_TRUE(stream.writes().empty());
  out.end_piece();
  EXPECT_EQ(stream.bytes(), "first line 1\n");
  out.end_piece();  // nothing new: nothing written
  EXPECT_EQ(stream.writes().size(), 1u);
}

TEST(OutputBlock, ARefusedWriteIsKeptAndNothingMoreIsWritten) {
  Recorder stream(1);
  OutputBlock out(stream.stream(), OutputBlock::Delivery::WHOLE_BLOCKS);
  fill(out);
  EXPECT_TRUE(out.lost());
  EXPECT_EQ(out.error(), ENOSPC);
  EXPECT_EQ(stream.writes().size(), 1u);
  const std::size_t refused = stream.refused();
  // A count this large would take minutes if it did not stop once lost.
  out.put_repeated("\n", 1, 1LL << 40);
  out.put_text("more");
  out.hand_over();
  EXPECT_EQ(stream.refused(), refused);
  EXPECT_EQ(out.error(), ENOSPC);
}

TEST(OutputBlock, ARefusedLastPieceIsLostToo) {
  Recorder stream(0);
  OutputBlock out(stream.stream(), OutputBlock::Delivery::WHOLE_BLOCKS);
  out.put_text("EOF on std input\n");
  EXPECT_FALSE(out.lost());
  out.hand_over();
  EXPECT_TRUE(out.lost());
  EXPECT_EQ(out.error(), ENOSPC);
}

// Written by a second thread: the same blocks in the same order, through
// the ring many times over, with pieces handed over in between and a last
// piece whose length is not a multiple of the copy's width. The stream
// is slower than composing, so that the ring fills and composing waits.
TEST(OutputBlock, WrittenAlongsideGivesTheSameWholeBlocks) {
  Recorder stream(static_cast<std::size_t>(-1), 1000);
  std::string expected;
  {
    OutputBlock out(stream.stream(), OutputBlock::Delivery::WRITTEN_ALONGSIDE);
    expected = fill(out, 20);
    out.hand_over();
    expected += fill(out, 12);
    out.put_text("EOF on std input\n");
    expected += "EOF on std input\n";
    out.hand_over();
    EXPECT_FALSE(out.lost());
  }
  ASSERT_EQ(stream.bytes().size(), expected.size());
  EXPECT_TRUE(stream.bytes() == expected);
  std::size_t partial = 0;
  for (const std::string& piece : stream.writes())
    if (piece.size() != BLOCK) ++partial;
  EXPECT_EQ(partial, 2u);
  EXPECT_NE(expected.size() % 16, 0u);
}

TEST(OutputBlock, ARefusalWrittenAlongsideIsKeptAndNothingMoreIsWritten) {
  Recorder stream(2);
  OutputBlock out(stream.stream(), OutputBlock::Delivery::WRITTEN_ALONGSIDE);
  fill(out, 30);
  out.hand_over();
  EXPECT_TRUE(out.lost());
  EXPECT_EQ(out.error(), ENOSPC);
  ASSERT_EQ(stream.writes().size(), 2u);
  EXPECT_EQ(stream.refused(), 1u);
  out.put_repeated("\n", 1, 1LL << 40);
  fill(out, 10);
  out.hand_over();
  EXPECT_EQ(stream.refused(), 1u);
}

// A block passed on before the end is still written when the block is
// dropped without a last hand_over.
TEST(OutputBlock, BlocksPassedOnAreWrittenBeforeTheBlockGoes) {
  Recorder stream;
  std::string expected;
  {
    OutputBlock out(stream.stream(), OutputBlock::Delivery::WRITTEN_ALONGSIDE);
    expected = fill(out, 10);
  }
  ASSERT_EQ(stream.writes().size(), 10u);
  EXPECT_TRUE(stream.bytes() == expected.substr(0, 10 * BLOCK));
}

}  // namespace

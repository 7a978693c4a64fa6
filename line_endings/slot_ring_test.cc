#include "line_endings/slot_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace line_endings {
namespace {

Slot block(unsigned long long seq, std::size_t bytes_in, int errnum = 0) {
  Slot b;
  b.seq = seq;
  b.bytes_in = bytes_in;
  b.errnum = errnum;
  return b;
}

TEST(SlotRing, GivesBlocksToWriteInSequenceWhateverOrderTheyAreConvertedIn) {
  SlotRing ring(1);
  for (unsigned long long seq = 1; seq <= 3; ++seq) {
    ASSERT_TRUE(ring.wait_for_room());
    ring.feed(block(seq, 100 * seq, seq == 2 ? 5 : 0));
  }
  Slot taken[3];
  for (unsigned k = 0; k < 3; ++k) {
    ASSERT_TRUE(ring.take(&taken[k]));
    // The earliest fed first, its record as the feeder left it.
    EXPECT_EQ(taken[k].seq, k + 1);
    EXPECT_EQ(taken[k].bytes_in, 100 * (k + 1));
    EXPECT_EQ(taken[k].errnum, k == 1 ? 5 : 0);
    EXPECT_EQ(taken[k].state, SlotState::TAKEN);
  }
  EXPECT_EQ(ring.first_untaken(), 4u);
  const auto convert = [&](unsigned k) {
    taken[k].bytes_made = 7 * taken[k].bytes_in;
    ring.converted(taken[k]);
  };
  convert(2);
  convert(0);
  Slot next;
  ASSERT_TRUE(ring.next_converted(&next));
  EXPECT_EQ(next.seq, 1u);
  EXPECT_EQ(next.bytes_made, 700u);
  EXPECT_EQ(next.state, SlotState::CONVERTED);
  ring.written(next);
  convert(1);
  for (unsigned long long seq = 2; seq <= 3; ++seq) {
    ASSERT_TRUE(ring.next_converted(&next));
    EXPECT_EQ(next.seq, seq);
    EXPECT_EQ(next.bytes_made, 700 * seq);
    EXPECT_EQ(next.errnum, seq == 2 ? 5 : 0);
    ring.written(next);
  }
}

TEST(SlotRing, TheRestHandedInUnreadIsTakenAsSlotsComeFree) {
  SlotRing ring(1);
  ASSERT_TRUE(ring.wait_for_room());
  ring.feed(block(1, 42));
  ring.feed_rest_unread();
  // The block read already first, then unread ones, as many as there are slots.
  for (unsigned long long seq = 1; seq <= SLOTS; ++seq) {
    Slot b;
    ASSERT_TRUE(ring.take(&b));
    EXPECT_EQ(b.seq, seq);
    EXPECT_EQ(b.bytes_in, seq == 1 ? 42u : 0u);
    EXPECT_EQ(b.errnum, 0);
    b.bytes_in = 10 * seq;
    ring.converted(b);
  }
  EXPECT_EQ(ring.first_untaken(), SLOTS + 1);
  for (unsigned long long seq = 1; seq <= 2; ++seq) {
    Slot b;
    ASSERT_TRUE(ring.next_converted(&b));
    EXPECT_EQ(b.seq, seq);
    EXPECT_EQ(b.bytes_in, 10 * seq);
    ring.written(b);
    // Each slot written is one more block to take, with nothing of an earlier one.
    ASSERT_TRUE(ring.take(&b));
    EXPECT_EQ(b.seq, SLOTS + seq);
    EXPECT_EQ(b.bytes_in, 0u);
  }
}

TEST(SlotRing, StopReleasesEveryStageThatWaitsAndEndsEveryHandOver) {
  SlotRing ring(0);
  // Every slot fed and taken: a feeder, a converter and a writer would all wait.
  for (unsigned long long seq = 0; seq < SLOTS; ++seq) {
    ASSERT_TRUE(ring.wait_for_room());
    ring.feed(block(seq, 1));
  }
  Slot taken;
  for (unsigned k = 0; k < SLOTS; ++k) ASSERT_TRUE(ring.take(&taken));
  std::atomic<int> released{0};
  std::thread feeder([&] { released += ring.wait_for_room() ? 100 : 1; });
  std::thread converter([&] {
    Slot b;
    released += ring.take(&b) ? 100 : 1;
  });
  std::thread writer([&] {
    Slot b;
    released += ring.next_converted(&b) ? 100 : 1;
  });
  ring.stop();
  feeder.join();
  converter.join();
  writer.join();
  EXPECT_EQ(released, 3);
  // Once stopped, nothing more is handed over, even what is there to hand.
  ring.converted(taken);
  Slot b;
  EXPECT_FALSE(ring.next_converted(&b));
  EXPECT_FALSE(ring.wait_for_room());
}

TEST(SlotRing, AFeederWaitingForRoomGoesOnOnceBlocksAreWritten) {
  SlotRing ring(0);
  for (unsigned long long seq = 0; seq < SLOTS; ++seq) {
    ASSERT_TRUE(ring.wait_for_room());
    ring.feed(block(seq, 1));
  }
  std::atomic<bool> room{false};
  std::thread feeder([&] { room = ring.wait_for_room(); });
  for (unsigned long long seq = 0; seq < SLOTS; ++seq) {
    Slot b;
    EXPECT_TRUE(ring.take(&b));
    ring.converted(b);
    EXPECT_TRUE(ring.next_converted(&b));
    ring.written(b);
  }
  // Would hang here if writing never woke the feeder.
  feeder.join();
  EXPECT_TRUE(room);
}

TEST(SlotRing, AFeederWithoutRoomTakesTheBlocksNoConverterHasTaken) {
  SlotRing ring(0);
  Slot unused;
  for (unsigned long long seq = 0; seq < SLOTS; ++seq) {
    ASSERT_EQ(ring.room_or_block(&unused), Duty::GO_ON) << "room for every slot";
    ring.feed(block(seq, 10 + seq));
  }
  Slot first, second;
  ASSERT_TRUE(ring.take(&first));
  ASSERT_TRUE(ring.take(&second));
  // The ring is full: the feeder gets the rest, the earliest first, as fed.
  for (unsigned long long seq = 2; seq < SLOTS; ++seq) {
    Slot b;
    ASSERT_EQ(ring.room_or_block(&b), Duty::CONVERT);
    EXPECT_EQ(b.seq, seq);
    EXPECT_EQ(b.bytes_in, 10 + seq);
    EXPECT_EQ(b.state, SlotState::TAKEN);
    ring.converted(b);
  }
  EXPECT_EQ(ring.first_untaken(), SLOTS);
  // Nothing left to take: it waits for room, which writing makes.
  std::atomic<int> duty{-1};
  std::thread feeder([&] { duty = static_cast<int>(ring.room_or_block(&unused)); });
  for (Slot* b : {&first, &second}) {
    ring.converted(*b);
    Slot next;
    ASSERT_TRUE(ring.next_converted(&next));
    ring.written(next);
  }
  feeder.join();
  EXPECT_EQ(duty, static_cast<int>(Duty::GO_ON));
}

TEST(SlotRing, TakeUntakenGivesWhatIsLeftWithoutWaiting) {
  SlotRing ring(3);
  Slot b;
  EXPECT_FALSE(ring.take_untaken(&b)) << "nothing fed";
  ring.feed(block(3, 7));
  ring.feed(block(4, 8));
  ASSERT_TRUE(ring.take(&b));
  ASSERT_TRUE(ring.take_untaken(&b));
  EXPECT_EQ(b.seq, 4u);
  EXPECT_EQ(b.bytes_in, 8u);
  EXPECT_FALSE(ring.take_untaken(&b)) << "every block fed is taken";
  ring.feed(block(5, 9));
  ring.stop();
  EXPECT_FALSE(ring.take_untaken(&b)) << "stopped";
}

// Converters that write what they convert: each block's writer waits for
// the blocks before it, whatever order they are converted in, and is
// given what the one before left for it.
TEST(SlotRing, EachBlockIsWrittenInItsTurnWithWhatTheOneBeforeLeft) {
  constexpr unsigned long long BLOCKS = 3000;
  constexpr unsigned WRITERS = 4;
  SlotRing ring(1);
  ring.carry_in(5);
  ring.feed_rest_unread();
  // A word, which 32-bit targets update without libatomic.
  std::atomic<std::size_t> next_written{1};
  std::atomic<bool> out_of_turn{false}, wrong_carry{false};
  std::vector<std::thread> writers;
  for (unsigned k = 0; k < WRITERS; ++k)
    writers.emplace_back([&, k] {
      Slot b;
      while (ring.take(&b)) {
        if ((b.seq + k) % 5 == 0) std::this_thread::yield();
        std::size_t carried = 0;
        if (!ring.wait_for_turn(b, &carried)) return;
        if (next_written != b.seq) out_of_turn = true;
        if (carried != (b.seq == 1 ? 5 : (b.seq - 1) % 4000)) wrong_carry = true;
        ++next_written;
        if (b.seq == BLOCKS) {
          ring.stop();
          return;
        }
        ring.written(b, b.seq % 4000);
      }
    });
  for (std::thread& w : writers) w.join();
  EXPECT_EQ(next_written, BLOCKS + 1);
  EXPECT_FALSE(out_of_turn);
  EXPECT_FALSE(wrong_carry);
  // A converter still waiting for its turn once the stream ends is let go.
  Slot later;
  later.seq = BLOCKS + 5;
  std::size_t carried = 0;
  EXPECT_FALSE(ring.wait_for_turn(later, &carried));
}

// Every slot's bytes, as the stages pass them on: the feeder fills a
// slot's input, a converter its output, and the writer reads that.
struct SlotBytes {
  unsigned long long input[SLOTS];
  unsigned long long output[SLOTS];
};

// Blocks fed one by one, or handed in unread for the converters to read:
// either way each comes to the writer once, in sequence, with its record,
// and no slot holds a new block before its last one is written.
class Stages : public ::testing::TestWithParam<bool> {};

TEST_P(Stages, PassEveryBlockOnceInOrder) {
  const bool rest_unread = GetParam();
  constexpr unsigned long long BLOCKS = 5000;
  constexpr unsigned CONVERTERS = 4;
  SlotRing ring(0);
  SlotBytes bytes{};
  // Counted by the writer before each slot is freed, so never behind the ring's own count.
  // A word, which 32-bit targets update without libatomic.
  std::atomic<std::size_t> written{0};
  std::atomic<bool> overfed{false};
  const auto bytes_in = [](unsigned long long seq) { return static_cast<std::size_t>(seq % 1000); };
  const auto errnum = [](unsigned long long seq) { return seq % 13 == 0 ? static_cast<int>(seq % 100) : 0; };

  std::thread feeder([&] {
    if (rest_unread) {
      ring.feed_rest_unread();
      return;
    }
    for (unsigned long long seq = 0; seq < BLOCKS; ++seq) {
      if (!ring.wait_for_room()) return;
      if (seq - written >= SLOTS) overfed = true;
      bytes.input[seq % SLOTS] = seq;
      ring.feed(block(seq, bytes_in(seq), errnum(seq)));
    }
  });
  std::vector<std::thread> converters;
  for (unsigned k = 0; k < CONVERTERS; ++k)
    converters.emplace_back([&] {
      Slot b;
      while (ring.take(&b)) {
        const unsigned s = static_cast<unsigned>(b.seq % SLOTS);
        if (rest_unread) {
          // What the converter's own read would do.
          if (b.seq - written >= SLOTS) overfed = true;
          bytes.input[s] = b.seq;
          b.bytes_in = bytes_in(b.seq);
          b.errnum = errnum(b.seq);
        }
        bytes.output[s] = bytes.input[s] * 3;
        b.bytes_made = b.bytes_in * 2;
        if (b.seq % 7 == 0) std::this_thread::yield();
        ring.converted(b);
      }
    });

  for (unsigned long long seq = 0; seq < BLOCKS; ++seq) {
    Slot b;
    if (!ring.next_converted(&b)) {
      ADD_FAILURE() << "the ring stopped at block " << seq;
      break;
    }
    EXPECT_EQ(b.seq, seq);
    EXPECT_EQ(b.bytes_in, bytes_in(seq));
    EXPECT_EQ(b.bytes_made, 2 * bytes_in(seq));
    EXPECT_EQ(b.errnum, errnum(seq));
    EXPECT_EQ(bytes.output[seq % SLOTS], 3 * seq);
    ++written;
    ring.written(b);
  }
  ring.stop();
  feeder.join();
  for (std::thread& c : converters) c.join();
  EXPECT_FALSE(overfed) << "a slot took a new block before its last one was written";
}

INSTANTIATE_TEST_SUITE_P(SlotRing, Stages, ::testing::Values(false, true),
                         [](const auto& unread) { return std::string(unread.param ? "RestUnread" : "FedOneByOne"); });

}  // namespace
}  // namespace line_endings

#pragma once

// The ring of slots a long stream's blocks go round while threads convert
// them: the feeding thread hands each block in, in sequence; converters
// take the earliest one handed in; the writer gets them back in sequence
// once converted, and writing one frees its slot for the block SLOTS
// further on. Every record in the ring is read and written under its lock
// alone; the bytes of a slot's blocks belong to whichever stage holds the
// slot's record.

#include <cstddef>
#include <pthread.h>

namespace line_endings {

// Blocks a stream cycles through: one being read, some being converted,
// the rest waiting to be written.
constexpr unsigned SLOTS = 6;

// Where a block is on its way through the ring.
enum class SlotState { FREE, FED, TAKEN, CONVERTED };

// What the thread that feeds or writes is to do, rather than wait.
enum class Duty {
  GO_ON,    // feed the next block, or write the one given
  CONVERT,  // convert the block given, which no converter has taken
  STOPPED,  // nothing: the ring is stopped
};

// One block on its way: which block of the stream it is, what its read
// gave and what its conversion made. The seq-th block (from 0) uses slot
// seq % SLOTS.
struct Slot {
  unsigned long long seq = 0;
  std::size_t bytes_in = 0;    // bytes read into the slot's input block
  std::size_t bytes_made = 0;  // bytes converted into its output block
  int errnum = 0;              // the system error of a failed read, else 0
  SlotState state = SlotState::FREE;
};

class SlotRing {
 public:
  // An empty ring whose first block to be fed is the first-th.
  explicit SlotRing(unsigned long long first) : fed_(first), taken_(first), written_(first) {}
  SlotRing(const SlotRing&) = delete;
  SlotRing& operator=(const SlotRing&) = delete;

  // The feeding side. Waits until the slot of the next block to feed is
  // free; gives false, at once or when woken, once the ring is stopped.
  bool wait_for_room();
  // As wait_for_room, but where the feeder would wait while a block it
  // fed is still untaken, takes that block for it to convert instead
  // (CONVERT), the earliest first: so the stream goes on when no
  // converter runs. GO_ON once there is room.
  Duty room_or_block(Slot* block);
  // Takes the earliest block fed and not yet taken, if any, without
  // waiting: what the feeder converts itself once the input has ended.
  bool take_untaken(Slot* block);
  // Hands in the next block, its slot free: read already, or left for the
  // converter that takes it to read.
  void feed(const Slot& block);
  // Hands in the next block, its slot free, converted already: nothing is
  // left for a converter, and the writer may take it at once.
  void feed_converted(const Slot& block);
  // Hands in every block from the next on, none of them read: each is
  // there to take once its slot is free, for the converter that takes it
  // to read, with no feeder to wait for.
  void feed_rest_unread();

  // A converter's side. Takes the earliest block fed and not yet taken,
  // waiting for one; gives false once the ring is stopped.
  bool take(Slot* block);
  // Hands back a block taken, with what its reading and converting gave.
  void converted(const Slot& block);

  // The writer's side. Waits until the next block in sequence is
  // converted; gives false once the ring is stopped.
  bool next_converted(Slot* block);
  // Frees the slot of the block next_converted or wait_for_turn gave,
  // which is written, `carried` bytes of its output left in front of the
  // next slot's output block.
  void written(const Slot& block, std::size_t carried = 0);

  // For converters that each write the blocks they convert, in sequence:
  // waits until every block before this one is written, and gives the
  // bytes the last of them left in front of its output block; gives
  // false once the ring is stopped.
  bool wait_for_turn(const Slot& block, std::size_t* carried);
  // What wait_for_turn gives the first block: the bytes left in front of
  // its output block before the ring took over the stream.
  void carry_in(std::size_t carried);

  // Nothing more is taken or given back to write, and every thread that
  // waits on the ring wakes.
  void stop();
  // The first block no converter has taken: those before it all were.
  unsigned long long first_untaken();

 private:
  // Under the lock: whether a block is there to take, and the taking of
  // the earliest.
  bool can_take() const { return taken_ < fed_ || (rest_unread_ && taken_ - written_ < SLOTS); }
  void take_earliest(Slot* block);

  Slot slot_[SLOTS];
  unsigned long long fed_;      // the next block to feed
  unsigned long long taken_;    // the next block to take
  unsigned long long written_;  // the next block to write
  bool rest_unread_ = false;    // every block from fed_ on is there to take
  bool stopped_ = false;
  // Who waits, so that a hand-over wakes only a thread that waits for it.
  unsigned idle_takers_ = 0;
  bool feeder_waiting_ = false;
  bool writer_waiting_ = false;
  bool turn_waiting_[SLOTS] = {};  // a converter waits to write the slot's block
  std::size_t carried_ = 0;         // what the last block written left for the next

  // The system's own thread calls, which report failure rather than
  // throw, so that the programs need nothing of the C++ run time.
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t room_ = PTHREAD_COND_INITIALIZER;       // slots free to feed into
  pthread_cond_t fed_cond_ = PTHREAD_COND_INITIALIZER;   // a block to take
  pthread_cond_t next_cond_ = PTHREAD_COND_INITIALIZER;  // the next block to write is converted
  // The slot's block is the next to write: one initializer a slot.
  static_assert(SLOTS == 6);
  pthread_cond_t turn_[SLOTS] = {PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER,
                                 PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER, PTHREAD_COND_INITIALIZER};
};

}  // namespace line_endings

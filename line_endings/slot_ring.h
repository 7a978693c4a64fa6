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
  // Hands in the next block, its slot free: read already, or left for the
  // converter that takes it to read.
  void feed(const Slot& block);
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
  // Frees the slot of the block next_converted gave, which is written.
  void written(const Slot& block);

  // Nothing more is taken or given back to write, and every thread that
  // waits on the ring wakes.
  void stop();
  // The first block no converter has taken: those before it all were.
  unsigned long long first_untaken();

 private:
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

  // The system's own thread calls, which report failure rather than
  // throw, so that the programs need nothing of the C++ run time.
  pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
  pthread_cond_t room_ = PTHREAD_COND_INITIALIZER;       // slots free to feed into
  pthread_cond_t fed_cond_ = PTHREAD_COND_INITIALIZER;   // a block to take
  pthread_cond_t next_cond_ = PTHREAD_COND_INITIALIZER;  // the next block to write is converted
};

}  // namespace line_endings

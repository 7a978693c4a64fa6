// The ring's hand-overs: each stage waits on a condition of its own and is
// woken only when it waits and its condition has come true.

#include "line_endings/slot_ring.h"

namespace line_endings {

namespace {

// Once every slot is taken, the feeder goes on when this many are free
// again rather than at each block written, since each wait costs a
// wake-up on both sides.
constexpr unsigned long long RESUME_FREE = 2;

// Holds the ring's lock for one scope.
class Locked {
 public:
  explicit Locked(pthread_mutex_t& lock) : lock_(lock) { ::pthread_mutex_lock(&lock_); }
  ~Locked() { ::pthread_mutex_unlock(&lock_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pthread_mutex_t& lock_;
};

}  // namespace

bool SlotRing::wait_for_room() {
  Locked held(lock_);
  if (fed_ - written_ >= SLOTS) {
    feeder_waiting_ = true;
    while (fed_ - written_ > SLOTS - RESUME_FREE && !stopped_) ::pthread_cond_wait(&room_, &lock_);
    feeder_waiting_ = false;
  }
  return !stopped_;
}

void SlotRing::feed(const Slot& block) {
  Locked held(lock_);
  Slot& slot = slot_[block.seq % SLOTS];
  slot = block;
  slot.state = SlotState::FED;
  ++fed_;
  if (idle_takers_ > 0) ::pthread_cond_signal(&fed_cond_);
}

void SlotRing::feed_converted(const Slot& block) {
  Locked held(lock_);
  Slot& slot = slot_[block.seq % SLOTS];
  slot = block;
  slot.state = SlotState::CONVERTED;
  ++fed_;
  ++taken_;
  if (writer_waiting_ && block.seq == written_) ::pthread_cond_signal(&next_cond_);
}

void SlotRing::feed_rest_unread() {
  Locked held(lock_);
  rest_unread_ = true;
  ::pthread_cond_broadcast(&fed_cond_);
}

Duty SlotRing::room_or_block(Slot* block) {
  Locked held(lock_);
  if (fed_ - written_ >= SLOTS) {
    while (fed_ - written_ > SLOTS - RESUME_FREE && !stopped_) {
      if (taken_ < fed_) {
        take_earliest(block);
        return Duty::CONVERT;
      }
      feeder_waiting_ = true;
      ::pthread_cond_wait(&room_, &lock_);
      feeder_waiting_ = false;
    }
  }
  return stopped_ ? Duty::STOPPED : Duty::GO_ON;
}

bool SlotRing::take_untaken(Slot* block) {
  Locked held(lock_);
  if (stopped_ || taken_ >= fed_) return false;
  take_earliest(block);
  return true;
}

bool SlotRing::take(Slot* block) {
  Locked held(lock_);
  while (!can_take() && !stopped_) {
    ++idle_takers_;
    ::pthread_cond_wait(&fed_cond_, &lock_);
    --idle_takers_;
  }
  if (stopped_) return false;
  take_earliest(block);
  return true;
}

void SlotRing::take_earliest(Slot* block) {
  Slot& slot = slot_[taken_ % SLOTS];
  if (taken_ == fed_) {
    // One of the rest, fed as it is taken; its slot's last block is written.
    slot = Slot{};
    slot.seq = fed_++;
  }
  slot.state = SlotState::TAKEN;
  *block = slot;
  ++taken_;
}

void SlotRing::converted(const Slot& block) {
  Locked held(lock_);
  Slot& slot = slot_[block.seq % SLOTS];
  slot = block;
  slot.state = SlotState::CONVERTED;
  if (writer_waiting_ && block.seq == written_) ::pthread_cond_signal(&next_cond_);
}

bool SlotRing::next_converted(Slot* block) {
  Locked held(lock_);
  // A slot holds no block older than the next to write, nor one SLOTS or
  // more beyond it, so the one converted in the next one's slot is it.
  const Slot& slot = slot_[written_ % SLOTS];
  while (slot.state != SlotState::CONVERTED && !stopped_) {
    writer_waiting_ = true;
    ::pthread_cond_wait(&next_cond_, &lock_);
  }
  writer_waiting_ = false;
  if (stopped_) return false;
  *block = slot;
  return true;
}

void SlotRing::written(const Slot& block, std::size_t carried) {
  Locked held(lock_);
  slot_[block.seq % SLOTS].state = SlotState::FREE;
  ++written_;
  carried_ = carried;
  if (turn_waiting_[written_ % SLOTS]) ::pthread_cond_signal(&turn_[written_ % SLOTS]);
  if (feeder_waiting_ && fed_ - written_ <= SLOTS - RESUME_FREE) ::pthread_cond_signal(&room_);
  // A slot free is a block of the rest to take.
  if (rest_unread_ && idle_takers_ > 0) ::pthread_cond_signal(&fed_cond_);
}

bool SlotRing::wait_for_turn(const Slot& block, std::size_t* carried) {
  Locked held(lock_);
  const unsigned s = static_cast<unsigned>(block.seq % SLOTS);
  while (written_ != block.seq && !stopped_) {
    turn_waiting_[s] = true;
    ::pthread_cond_wait(&turn_[s], &lock_);
    turn_waiting_[s] = false;
  }
  *carried = carried_;
  return !stopped_;
}

void SlotRing::carry_in(std::size_t carried) {
  Locked held(lock_);
  carried_ = carried;
}

void SlotRing::stop() {
  Locked held(lock_);
  stopped_ = true;
  for (pthread_cond_t& turn : turn_) ::pthread_cond_broadcast(&turn);
  ::pthread_cond_broadcast(&room_);
  ::pthread_cond_broadcast(&fed_cond_);
  ::pthread_cond_broadcast(&next_cond_);
}

unsigned long long SlotRing::first_untaken() {
  Locked held(lock_);
  return taken_;
}

}  // namespace line_endings

// Gathering glyphwall's output into blocks and handing them to the stream.
#include "big_banner/output_block.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace glyphwall {

namespace {

// Copies size bytes from a 64-byte aligned block into the ring's block to,
// the same in every way but the stores.
void copy_to_ring(char* to, const char* from, std::size_t size) {
#if defined(__x86_64__)
  const std::size_t streamed = size & ~static_cast<std::size_t>(15);
  for (std::size_t k = 0; k < streamed; k += 16)
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + k), _mm_load_si128(reinterpret_cast<const __m128i*>(from + k)));
  std::memcpy(to + streamed, from + streamed, size - streamed);
  // Streaming stores are weakly ordered: seen by the writing thread before
  // the block's size is.
  _mm_sfence();
#elif defined(__aarch64__)
  // Pairs of registers stored with the non-temporal hint (STNP, which has
  // no intrinsic). The lock released once the copy is made orders them
  // before the block's size, as it does every other store.
  const std::size_t streamed = size & ~static_cast<std::size_t>(31);
  for (std::size_t k = 0; k < streamed; k += 32) {
    const uint8x16_t low = vld1q_u8(reinterpret_cast<const std::uint8_t*>(from + k));
    const uint8x16_t high = vld1q_u8(reinterpret_cast<const std::uint8_t*>(from + k + 16));
    asm volatile("stnp %q0, %q1, [%2]" : : "w"(low), "w"(high), "r"(to + k) : "memory");
  }
  std::memcpy(to + streamed, from + streamed, size - streamed);
#else
  std::memcpy(to, from, size);
#endif
}

}  // namespace

void OutputBlock::put(const char* bytes, std::size_t size) {
  while (size > 0) {
    const std::size_t piece = std::min(size, BLOCK - used_);
    std::memcpy(data_ + used_, bytes, piece);
    take(piece);
    bytes += piece;
    size -= piece;
  }
}

void OutputBlock::put_text(const char* text) { put(text, std::strlen(text)); }

void OutputBlock::put_format(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const int size = std::vsnprintf(room(), ROOM, format, arguments);
  va_end(arguments);
  if (size > 0) take(std::min(static_cast<std::size_t>(size), ROOM - 1));
}

void OutputBlock::put_repeated(const char* piece, std::size_t size, long long count) {
  // As many copies as the block still holds go in at once; ROOM leaves
  // space for one more behind a nearly full block.
  while (count > 0 && !lost()) {
    const long long fit = std::max<long long>(1, static_cast<long long>((BLOCK - used_) / size));
    const long long copies = std::min(count, fit);
    char* p = room();
    if (size == 1) {
      std::memset(p, piece[0], static_cast<std::size_t>(copies));
    } else {
      for (long long i = 0; i < copies; ++i) std::memcpy(p + i * static_cast<long long>(size), piece, size);
    }
    take(static_cast<std::size_t>(copies) * size);
    count -= copies;
  }
}

void OutputBlock::hand_over() {
  // Output that never filled a block is written in place: a thread would
  // cost more than it saves.
  if (writer_started_) {
    pass_on(used_);
    wait_until_written();
  } else {
    write(data_, used_);
  }
  used_ = 0;
}

void OutputBlock::write_block() {
  if (delivery_ == Delivery::WRITTEN_ALONGSIDE)
    pass_on(BLOCK);
  else
    write(data_, BLOCK);
  used_ -= BLOCK;
  std::memmove(data_, data_ + BLOCK, used_);
}

void OutputBlock::write(const char* bytes, std::size_t size) {
  if (lost() || size == 0) return;
  errno = 0;
  if (std::fwrite(bytes, 1, size, stream_) != size) error_.store(errno != 0 ? errno : EIO, std::memory_order_relaxed);
}

bool OutputBlock::start_writer() {
  ring_.reset(static_cast<char*>(std::aligned_alloc(64, RING * BLOCK)));
  if (ring_ == nullptr) return false;
  writer_started_ = ::pthread_create(&writer_, nullptr, &OutputBlock::write_alongside, this) == 0;
  return writer_started_;
}

void OutputBlock::pass_on(std::size_t size) {
  if (lost() || size == 0) return;
  if (!writer_started_ && !start_writer()) {
    delivery_ = Delivery::WHOLE_BLOCKS;
    write(data_, size);
    return;
  }
  ::pthread_mutex_lock(&lock_);
  if (passed_ - written_ == RING)
    while (passed_ - written_ > RESUME_AT) ::pthread_cond_wait(&changed_, &lock_);
  ::pthread_mutex_unlock(&lock_);
  // The ring's block still sits in the writing thread's cache from the
  // last time round. Streaming stores send the copy to memory without
  // taking those lines back first; storing into them in place, or
  // composing there, made composing up to three times slower when the
  // two threads ran on processors that share no cache.
  copy_to_ring(ring_.get() + passed_ % RING * BLOCK, data_, size);
  ::pthread_mutex_lock(&lock_);
  sizes_[passed_ % RING] = size;
  ++passed_;
  ::pthread_cond_broadcast(&changed_);
  ::pthread_mutex_unlock(&lock_);
}

void OutputBlock::wait_until_written() {
  ::pthread_mutex_lock(&lock_);
  while (written_ != passed_) ::pthread_cond_wait(&changed_, &lock_);
  ::pthread_mutex_unlock(&lock_);
}

void* OutputBlock::write_alongside(void* block) {
  static_cast<OutputBlock*>(block)->write_alongside();
  return nullptr;
}

void OutputBlock::write_alongside() {
  ::pthread_mutex_lock(&lock_);
  for (;;) {
    while (written_ == passed_ && !ending_) ::pthread_cond_wait(&changed_, &lock_);
    if (written_ == passed_) break;
    const unsigned long long next = written_;
    ::pthread_mutex_unlock(&lock_);
    write(ring_.get() + next % RING * BLOCK, sizes_[next % RING]);
    ::pthread_mutex_lock(&lock_);
    ++written_;
    if (passed_ - written_ <= RESUME_AT) ::pthread_cond_broadcast(&changed_);
  }
  ::pthread_mutex_unlock(&lock_);
}

OutputBlock::~OutputBlock() {
  if (writer_started_) {
    ::pthread_mutex_lock(&lock_);
    ending_ = true;
    ::pthread_cond_broadcast(&changed_);
    ::pthread_mutex_unlock(&lock_);
    ::pthread_join(writer_, nullptr);
  }
  ::pthread_cond_destroy(&changed_);
  ::pthread_mutex_destroy(&lock_);
}

}  // namespace glyphwall

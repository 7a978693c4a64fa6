// The arena's blocks: made when the ones at hand are full, kept until the
// arena goes.
#include "unpacker/noshell/arena.h"

#include <cstdlib>

#include "unpacker/program.h"

namespace peelarc::noshell {
namespace {

// Most trees and plans fit in one block; a bigger request gets a block of its own size.
constexpr std::size_t BLOCK_SIZE = 64 * 1024;
constexpr std::size_t ALIGNMENT = alignof(std::max_align_t);

std::size_t aligned(std::size_t size) { return (size + ALIGNMENT - 1) & ~(ALIGNMENT - 1); }

}  // namespace

Arena::~Arena() {
  for (Block* block = blocks_; block != nullptr;) {
    Block* next = block->next;
    std::free(block);
    block = next;
  }
}

void* Arena::allocate(std::size_t size) {
  size = aligned(size == 0 ? 1 : size);
  const std::size_t header = aligned(sizeof(Block));
  // Reuse a block kept from before the last reset, in the order they were made.
  while (current_ != nullptr && offset_ + size > current_->size) {
    current_ = current_->next;
    offset_ = 0;
  }
  if (current_ == nullptr) {
    const std::size_t body = size > BLOCK_SIZE ? size : BLOCK_SIZE;
    auto* block = static_cast<Block*>(std::malloc(header + body));
    if (block == nullptr) memory_exhausted();
    block->size = body;
    // Kept last, so that after a reset the blocks are used again in the order they came.
    block->next = nullptr;
    if (blocks_ == nullptr) {
      blocks_ = block;
    } else {
      Block* last = blocks_;
      while (last->next != nullptr) last = last->next;
      last->next = block;
    }
    current_ = block;
    offset_ = 0;
  }
  void* at = reinterpret_cast<char*>(current_) + header + offset_;
  offset_ += size;
  used_ += size;
  return at;
}

char* Arena::copy(const char* bytes, std::size_t size) {
  auto* to = static_cast<char*>(allocate(size + 1));
  if (size != 0) std::memcpy(to, bytes, size);
  to[size] = '\0';
  return to;
}

void Arena::reset() {
  current_ = blocks_;
  offset_ = 0;
  used_ = 0;
}

}  // namespace peelarc::noshell

#pragma once

// The memory one archive's reading and planning live in: blocks handed out
// in order and given back all at once, so that a tree or a plan is freed
// by one reset, and the blocks stay for the next archive of the run.

#include <cstddef>
#include <cstring>
#include <new>

namespace peelarc::noshell {

class Arena {
 public:
  Arena() = default;
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Gives size bytes aligned for any object; ends the program with "memory
  // exhausted" when the system has none.
  void* allocate(std::size_t size);

  // A copy of size bytes and a terminating NUL.
  char* copy(const char* bytes, std::size_t size);

  // Makes a T (a record of plain members) in the arena.
  template <typename T>
  T* make() {
    return new (allocate(sizeof(T))) T();
  }

  // Gives back everything handed out since the arena was made or last reset.
  void reset();

  // Bytes handed out since the last reset.
  std::size_t used() const { return used_; }

 private:
  struct Block {
    Block* next;
    std::size_t size;  // bytes after the header
  };
  Block* blocks_ = nullptr;   // every block, the one in use first
  Block* current_ = nullptr;  // the block being handed out from
  std::size_t offset_ = 0;    // bytes of current_ handed out
  std::size_t used_ = 0;
};

}  // namespace peelarc::noshell

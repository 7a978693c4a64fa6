#pragma once

#include <cstddef>
#include <cstdio>

namespace glyphwall {

// Everything one run prints, gathered in one large block so that it
// reaches its stream in whole blocks rather than line by line.
class OutputBlock {
 public:
  static constexpr std::size_t BLOCK = 1 << 17;  // bytes per write to the stream
  static constexpr std::size_t ROOM = 1 << 12;   // the most written at room() at once

  enum class Delivery {
    WHOLE_BLOCKS,  // nothing reaches the stream before a block is full or the run ends
    EACH_PIECE,    // every finished banner and message reaches it at once (a terminal)
  };

  OutputBlock(std::FILE* stream, Delivery delivery) : stream_(stream), delivery_(delivery) {}
  OutputBlock(const OutputBlock&) = delete;
  OutputBlock& operator=(const OutputBlock&) = delete;

  // At least ROOM bytes to write into; take() then adds them to the output.
  char* room() { return data_ + used_; }
  void take(std::size_t size) {
    used_ += size;
    if (used_ >= BLOCK) write_block();
  }

  // Adds bytes of any length.
  void put(const char* bytes, std::size_t size);
  void put_text(const char* text);
  // Adds a message formatted as printf does; at most ROOM bytes long.
  void put_format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Adds count copies of piece, stopping early once output is lost.
  void put_repeated(const char* piece, std::size_t size, long long count);

  // A banner or message is complete: under EACH_PIECE it goes to the stream now.
  void end_piece() {
    if (delivery_ == Delivery::EACH_PIECE) hand_over();
  }
  // Gives everything held to the stream.
  void hand_over();

  // The system's error number of the first write the stream refused, 0
  // while none was refused. From then on nothing more is written.
  int error() const { return error_; }
  bool lost() const { return error_ != 0; }

 private:
  void write_block();
  void write(std::size_t size);

  std::FILE* stream_;
  Delivery delivery_;
  int error_ = 0;
  std::size_t used_ = 0;
  // A full block, and behind it room for the piece that filled it.
  alignas(64) char data_[BLOCK + ROOM];
};

}  // namespace glyphwall

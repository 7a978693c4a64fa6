#include "big_banner/output_block.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>

namespace glyphwall {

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
  write(used_);
  used_ = 0;
}

void OutputBlock::write_block() {
  write(BLOCK);
  used_ -= BLOCK;
  std::memmove(data_, data_ + BLOCK, used_);
}

void OutputBlock::write(std::size_t size) {
  if (lost() || size == 0) return;
  errno = 0;
  if (std::fwrite(data_, 1, size, stream_) != size) error_ = errno != 0 ? errno : EIO;
}

}  // namespace glyphwall

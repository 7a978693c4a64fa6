/*
 * Backs stdio streams with memory through fopencookie, which passes each stream's cookie to the
 * callbacks here. A reader's cookie is a heap object that closing the stream frees. A writer's is
 * the caller's own sink, complete only once stdio's buffer is flushed, as fclose does.
 */
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/types.h>

namespace fuzzsupport {
namespace {

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  long fail_at;
  long position;
};

ssize_t reader_read(void* cookie, char* buffer, std::size_t wanted) {
  auto* r = static_cast<Reader*>(cookie);
  if (r->fail_at >= 0 && r->position >= r->fail_at) {
    errno = EIO;
    return -1;
  }
  long end = static_cast<long>(r->size);
  // Bytes before fail_at still arrive: with 10 bytes and fail_at 4, a read of 8 gives 4 and the
  // next fails.
  if (r->fail_at >= 0) end = std::min(end, r->fail_at);
  // A seek may have gone past end, where the subtraction would wrap to a huge count.
  const std::size_t count =
      r->position >= end ? 0 : std::min(wanted, static_cast<std::size_t>(end - r->position));
  if (count > 0) std::memcpy(buffer, r->data + r->position, count);
  r->position += static_cast<long>(count);
  return static_cast<ssize_t>(count);
}

int reader_seek(void* cookie, off64_t* offset, int whence) {
  auto* r = static_cast<Reader*>(cookie);
  long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? r->position : static_cast<long>(r->size);
  const long target = base + static_cast<long>(*offset);
  if (target < 0) {
    errno = EINVAL;
    return -1;
  }
  r->position = target;
  *offset = target;
  return 0;
}

int reader_close(void* cookie) {
  delete static_cast<Reader*>(cookie);
  return 0;
}

ssize_t writer_write(void* cookie, const char* buffer, std::size_t size) {
  auto* sink = static_cast<Sink*>(cookie);
  if (sink->refuse_all) {
    errno = EPIPE;
    // A cookie's write function must report failure as 0, not -1.
    return 0;
  }
  // A write that would pass the budget is refused whole.
  if (sink->bytes.size() + size > sink->budget) {
    errno = ENOSPC;
    return 0;
  }
  sink->bytes.append(buffer, size);
  return static_cast<ssize_t>(size);
}

}  // namespace

std::FILE* open_reader(const std::uint8_t* data, std::size_t size, long fail_at) {
  auto* r = new Reader{data, size, fail_at, 0};
  cookie_io_functions_t io{reader_read, nullptr, reader_seek, reader_close};
  std::FILE* stream = fopencookie(r, "r", io);
  FUZZ_CHECK(stream != nullptr);
  return stream;
}

std::FILE* open_writer(Sink& sink) {
  cookie_io_functions_t io{nullptr, writer_write, nullptr, nullptr};
  std::FILE* stream = fopencookie(&sink, "w", io);
  FUZZ_CHECK(stream != nullptr);
  return stream;
}

}  // namespace fuzzsupport

/*
 * Backs stdio streams with memory through glibc's fopencookie: the open functions hand a cookie
 * and callbacks to a FILE, and stdio then calls the static functions here whenever its own buffer
 * needs filling or flushing. Failures are simulated by setting errno inside those callbacks. The
 * remaining helpers cut fuzz input into pieces, judge terminal output with a UTF-8 decoder, and
 * feed pipes one drained write at a time.
 */
#include "tests/fuzz/fuzz_support.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <sched.h>
#include <sys/ioctl.h>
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
  // Bytes before fail_at are still delivered first: with size 10 and fail_at 4, one read gives 4
  // bytes and the next fails. A fail_at beyond size is not reached by reading alone, since the end
  // of the data comes first.
  if (r->fail_at >= 0 && r->position >= r->fail_at) {
    errno = EIO;
    return -1;
  }
  long end = static_cast<long>(r->size);
  if (r->fail_at >= 0) end = std::min(end, r->fail_at);
  // A seek may leave position past the end; testing that first keeps the subtraction from going
  // negative and turning into a huge unsigned count.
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
  // The cookie protocol wants the resulting absolute position stored back in offset, not just
  // success returned.
  return 0;
}

int reader_close(void* cookie) {
  delete static_cast<Reader*>(cookie);
  return 0;
}

// A cookie write function reports an error by returning 0, never a negative number. A write that
// would pass the budget is refused whole, so bytes never holds part of it.
ssize_t writer_write(void* cookie, const char* buffer, std::size_t size) {
  auto* sink = static_cast<Sink*>(cookie);
  if (sink->refuse_all) {
    errno = EPIPE;
    return 0;
  }
  if (sink->bytes.size() + size > sink->budget) {
    errno = ENOSPC;
    return 0;
  }
  sink->bytes.append(buffer, size);
  return static_cast<ssize_t>(size);
}

// Bytes of the valid UTF-8 character at text[at], or 0: the shortest form
// only, no surrogate, nothing above U+10FFFF. Written from RFC 3629's
// table rather than from the escaping's own, so that the two check each other.
std::size_t valid_character(const std::string& text, std::size_t at, unsigned long& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t size;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if ((lead & 0xe0) == 0xc0) {
    size = 2;
    code = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    size = 3;
    code = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    size = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  // byte() does no bounds check, so this must come before the continuation bytes are read.
  if (at + size > text.size()) return 0;
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3f);
  }
  // Smallest code that needs each length, indexed by size. C0 AF decodes to 0x2F, below 0x80, so
  // it is rejected as overlong.
  const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[size] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return size;
}

}  // namespace

std::size_t Cutter::next(std::size_t left) {
  if (count == 0) return left;
  const std::size_t size = sizes[taken % count];
  // Must be worked out before taken moves on. Sizes {0, 3} over 5 bytes give 0, 3, then the
  // remaining 2.
  const bool first_round = taken < count;
  ++taken;
  if (size == 0 && !first_round) return left;
  return std::min(size, left);
}

bool take_cutter(const std::uint8_t*& data, std::size_t& size, std::size_t most, Cutter& cutter) {
  if (size < 1) return false;
  const std::size_t count = data[0] % most;
  if (size < 1 + count) return false;
  // The cutter points into the input instead of copying it, so the input must outlive it. On
  // failure nothing has been changed.
  cutter = Cutter{data + 1, count, 0};
  data += 1 + count;
  size -= 1 + count;
  return true;
}

bool shown_safely(const std::string& text, bool utf8) {
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7f) return false;
    if (!utf8) {
      if (byte >= 0x80 && byte <= 0x9f) return false;
      ++at;
      continue;
    }
    unsigned long code = 0;
    const std::size_t length = valid_character(text, at, code);
    // C1 controls are judged by decoded code, since 0x80 to 0x9F are also ordinary continuation
    // bytes: C2 9B is refused, E2 82 AC passes.
    if (length == 0 || (code >= 0x80 && code <= 0x9f)) return false;
    at += length;
  }
  return true;
}

void use_locale(bool utf8) {
  FUZZ_CHECK(std::setlocale(LC_CTYPE, utf8 ? "C.UTF-8" : "C") != nullptr);
}

std::string file_contents(int fd) {
  std::string bytes;
  char piece[65536];
  ssize_t got;
  for (off_t at = 0; (got = pread(fd, piece, sizeof piece, at)) > 0; at += got)
    bytes.append(piece, static_cast<std::size_t>(got));
  // The loop also ends on a read error; only 0 means the end was reached.
  FUZZ_CHECK(got == 0);
  return bytes;
}

bool write_and_wait_drained(int write_end, int read_end, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(write_end, bytes, size);
    if (wrote < 0 && errno == EINTR) continue;
    // EPIPE is seen only while SIGPIPE is ignored or blocked; otherwise the signal ends the
    // process first.
    if (wrote < 0 && errno == EPIPE) return false;
    FUZZ_CHECK(wrote > 0);
    bytes += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
  // A reader that never takes them is a hang, which the fuzzer reports.
  for (int waiting = 1; waiting > 0;) {
    // FIONREAD gives the bytes still unread in the pipe.
    if (ioctl(read_end, FIONREAD, &waiting) != 0) {
      FUZZ_CHECK(errno == ENOTTY || errno == EINVAL);
      return false;
    }
    if (waiting > 0) sched_yield();
  }
  return true;
}

std::FILE* open_reader(const std::uint8_t* data, std::size_t size, long fail_at) {
  // The stream owns this Reader, and reader_close frees it on fclose.
  auto* r = new Reader{data, size, fail_at, 0};
  cookie_io_functions_t io{reader_read, nullptr, reader_seek, reader_close};
  std::FILE* stream = fopencookie(r, "r", io);
  FUZZ_CHECK(stream != nullptr);
  return stream;
}

std::FILE* open_writer(Sink& sink) {
  // With no close callback the sink stays the caller's. Buffered output reaches it only on a flush
  // or fclose, so read it after that.
  cookie_io_functions_t io{nullptr, writer_write, nullptr, nullptr};
  std::FILE* stream = fopencookie(&sink, "w", io);
  FUZZ_CHECK(stream != nullptr);
  return stream;
}

}  // namespace fuzzsupport

#pragma once

// Memory-backed streams for the unit tests: what a call wrote, and input
// to read from.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace glyphwall_test {

// Collects everything written to stream() until text() is asked for.
class Output {
 public:
  Output() : stream_(::open_memstream(&data_, &size_)) {}
  ~Output() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(data_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  std::FILE* stream() { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

// A stream that reads back bytes.
class Input {
 public:
  explicit Input(const std::string& bytes) : stream_(std::tmpfile()) {
    std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    std::rewind(stream_);
  }
  ~Input() { std::fclose(stream_); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  std::FILE* stream() { return stream_; }

 private:
  std::FILE* stream_;
};

// An unbuffered stream that keeps every write it is given, each as one
// piece, and refuses with ENOSPC every write after the first `accepted`;
// each write takes at least pause_us microseconds.
class Recorder {
 public:
  explicit Recorder(std::size_t accepted = static_cast<std::size_t>(-1), unsigned pause_us = 0)
      : accepted_(accepted),
        pause_us_(pause_us),
        stream_(::fopencookie(this, "w", {nullptr, &Recorder::write, nullptr, nullptr})) {
    std::setvbuf(stream_, nullptr, _IONBF, 0);
  }
  ~Recorder() { std::fclose(stream_); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::FILE* stream() { return stream_; }
  const std::vector<std::string>& writes() const { return writes_; }
  std::size_t refused() const { return refused_; }
  std::string bytes() const {
    std::string all;
    for (const std::string& piece : writes_) all += piece;
    return all;
  }

 private:
  static ssize_t write(void* cookie, const char* bytes, std::size_t size) {
    auto* self = static_cast<Recorder*>(cookie);
    if (self->pause_us_ != 0) ::usleep(self->pause_us_);
    if (self->writes_.size() >= self->accepted_) {
      // A cookie's writer says 0, not -1, for a failed write.
      ++self->refused_;
      errno = ENOSPC;
      return 0;
    }
    self->writes_.emplace_back(bytes, size);
    return static_cast<ssize_t>(size);
  }

  std::size_t accepted_;
  unsigned pause_us_;
  std::size_t refused_ = 0;
  std::vector<std::string> writes_;
  std::FILE* stream_;
};

// A stream that gives its lines one read at a time and calls before_read
// ahead of each read, so that a test sees what the program had done by
// the time it asked for the next line.
class LineByLine {
 public:
  LineByLine(std::vector<std::string> lines, std::function<void()> before_read)
      : lines_(std::move(lines)),
        before_read_(std::move(before_read)),
        stream_(::fopencookie(this, "r", {&LineByLine::read, nullptr, nullptr, nullptr})) {}
  ~LineByLine() { std::fclose(stream_); }
  LineByLine(const LineByLine&) = delete;
  LineByLine& operator=(const LineByLine&) = delete;

  std::FILE* stream() { return stream_; }

 private:
  static ssize_t read(void* cookie, char* buffer, std::size_t size) {
    auto* self = static_cast<LineByLine*>(cookie);
    self->before_read_();
    if (self->next_ == self->lines_.size()) return 0;
    const std::string& line = self->lines_[self->next_++];
    const std::size_t n = std::min(size, line.size());
    line.copy(buffer, n);
    return static_cast<ssize_t>(n);
  }

  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  std::function<void()> before_read_;
  std::FILE* stream_;
};

}  // namespace glyphwall_test

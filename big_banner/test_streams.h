#pragma once

// Memory-backed streams for the unit tests: what a call wrote, and input
// to read from.

#include <cstdio>
#include <string>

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

}  // namespace glyphwall_test

#pragma once

// What the pipeline's and the block source's unit tests share: an input or
// output that is a regular file, as the pipeline meets one.

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

namespace line_endings {

// An unnamed temporary file holding `text`, its offset at `at`.
class TextFile {
 public:
  explicit TextFile(const std::string& text = "", off_t at = 0) : file_(std::tmpfile()) {
    EXPECT_NE(file_, nullptr);
    EXPECT_EQ(::pwrite(fd(), text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(::lseek(fd(), at, SEEK_SET), at);
  }
  ~TextFile() { std::fclose(file_); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  int fd() const { return fileno(file_); }
  off_t offset() const { return ::lseek(fd(), 0, SEEK_CUR); }
  std::string contents() const {
    std::string bytes;
    char piece[65536];
    ssize_t got;
    for (off_t at = 0; (got = ::pread(fd(), piece, sizeof piece, at)) > 0; at += got)
      bytes.append(piece, static_cast<std::size_t>(got));
    return bytes;
  }

 private:
  std::FILE* file_;
};

}  // namespace line_endings

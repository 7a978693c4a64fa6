/*
 * Sends bytes through real pipes with write_all and read_full, and passes descriptor -1 to both to
 * provoke a failure.
 */
#include "common/fd_io.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <unistd.h>

namespace {

// Owns both ends; a test that closes one itself sets it to -1, so that the destructor skips it.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
};

TEST(FdIo, WriteAllThenReadFullCarryEveryByte) {
  Pipe p;
  // The explicit length 7 keeps the zero byte, where a plain string literal would end at "abc".
  const std::string data = std::string("abc\0def", 7) + std::string(1000, 'x');
  ASSERT_TRUE(arcwares::write_all(p.fds[1], data.data(), data.size()));
  ::close(p.fds[1]);
  p.fds[1] = -1;
  std::string got(data.size() + 10, '?');
  // Asks for more than there is: stops at end of input with the true count.
  EXPECT_EQ(arcwares::read_full(p.fds[0], got.data(), got.size()), static_cast<ssize_t>(data.size()));
  got.resize(data.size());
  EXPECT_EQ(got, data);
}

TEST(FdIo, ReadFullGathersPiecesUpToTheSizeAsked) {
  Pipe p;
  ASSERT_TRUE(arcwares::write_all(p.fds[1], "12", 2));
  ASSERT_TRUE(arcwares::write_all(p.fds[1], "345", 3));
  char got[4];
  // The write end is still open, so this returns because 4 bytes are in; asking for 6 would wait
  // forever.
  EXPECT_EQ(arcwares::read_full(p.fds[0], got, sizeof got), 4);
  EXPECT_EQ(std::string(got, 4), "1234");
}

TEST(FdIo, FailuresGiveErrno) {
  char byte = 0;
  errno = 0;
  EXPECT_EQ(arcwares::read_full(-1, &byte, 1), -1);
  EXPECT_EQ(errno, EBADF);
  errno = 0;
  EXPECT_FALSE(arcwares::write_all(-1, &byte, 1));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace

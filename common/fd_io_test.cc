#include "common/fd_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "tests/helpers/task_state.h"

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

// A pipe someone made non-blocking and that is full: the write waits for
// room, then goes on, and every byte arrives in order.
TEST(WriteAllWaiting, WaitsOutAFullNonBlockingPipe) {
  Pipe p;
  ASSERT_EQ(::fcntl(p.fds[1], F_SETFL, O_NONBLOCK), 0);
  std::string before;
  const std::string page(4096, '.');
  for (ssize_t put; (put = ::write(p.fds[1], page.data(), page.size())) > 0;) before += page.substr(0, static_cast<std::size_t>(put));
  ASSERT_EQ(errno, EAGAIN);
  std::string data(300000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  bool written = false;
  std::thread writer([&] {
    tid = ::gettid();
    written = arcwares::write_all_waiting(p.fds[1], data.data(), data.size());
    done = true;
  });
  // Not a byte is taken until the writer waits, or has given up.
  while (tid == 0) sched_yield();
  while (!done && !testsupport::waits_in_poll(tid)) sched_yield();
  EXPECT_FALSE(done) << "the write gave up on a full pipe";
  // Read to the end, which comes once the writer is done and the write end closed.
  std::string got;
  std::thread reader([&] {
    char block[65536];
    for (ssize_t n; (n = ::read(p.fds[0], block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
  });
  writer.join();
  ::close(p.fds[1]);
  p.fds[1] = -1;
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_TRUE(got == before + data) << "bytes were lost or reordered";
}

// What is no full pipe fails as write_all fails.
TEST(WriteAllWaiting, FailuresGiveErrno) {
  std::signal(SIGPIPE, SIG_IGN);
  Pipe p;
  ::close(p.fds[0]);
  p.fds[0] = -1;
  ASSERT_EQ(::fcntl(p.fds[1], F_SETFL, O_NONBLOCK), 0);
  errno = 0;
  EXPECT_FALSE(arcwares::write_all_waiting(p.fds[1], "x", 1));
  EXPECT_EQ(errno, EPIPE);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  errno = 0;
  EXPECT_FALSE(arcwares::write_all_waiting(full, "x", 1));
  EXPECT_EQ(errno, ENOSPC);
  ::close(full);
  errno = 0;
  EXPECT_FALSE(arcwares::write_all_waiting(-1, "x", 1));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace

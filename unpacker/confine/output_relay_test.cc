#include "unpacker/confine/output_relay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "unpacker/display_text.h"
#include "tests/helpers/task_state.h"

namespace peelarc {
namespace {

// size bytes in which every byte value comes often, in no simple period.
std::string binary(std::size_t size) {
  std::string bytes(size, '\0');
  unsigned state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  return bytes;
}

std::string drain(int fd) {
  std::string got;
  char block[65536];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
  return got;
}

void write_whole(int fd, const std::string& bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
    ASSERT_GT(put, 0) << std::strerror(errno);
    at += static_cast<std::size_t>(put);
  }
}

// The shell's end of one side: a pipe fed from a thread of its own, so
// that more than a pipe holds can be written while the relay reads.
struct ShellSide {
  int ends[2] = {-1, -1};
  std::thread writer;
  ShellSide() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
  void write_and_close(const std::string& bytes) {
    writer = std::thread([this, bytes] {
      write_whole(ends[1], bytes);
      ::close(ends[1]);
    });
  }
  ~ShellSide() {
    if (writer.joinable()) writer.join();
    ::close(ends[0]);
  }
};

// Fills the pipe that fd writes to until it takes nothing more, fd being
// non-blocking; gives what it wrote.
std::string fill(int fd) {
  std::string written;
  const std::string page(4096, '.');
  for (std::size_t piece : {std::size_t{4096}, std::size_t{1}})
    for (ssize_t put; (put = ::write(fd, page.data(), piece)) > 0;) written.append(page, 0, static_cast<std::size_t>(put));
  EXPECT_EQ(errno, EAGAIN);
  return written;
}

// A relay on its own thread, which says when it has ended.
struct RelayThread {
  std::atomic<pid_t> tid{0};
  std::atomic<bool> done{false};
  std::thread thread;
  RelayThread(const RelaySide* sides, int count) {
    thread = std::thread([this, sides, count] {
      tid = ::gettid();
      relay_sides(sides, count);
      done = true;
    });
  }
  // Until the relay waits in poll, or has given up.
  void until_waiting() {
    while (tid == 0) sched_yield();
    while (!done && !testsupport::waits_in_poll(tid)) sched_yield();
  }
  void join() { thread.join(); }
};

std::string temp_path() {
  char name[] = "/tmp/peelarc-relay-test.XXXXXX";
  int fd = ::mkstemp(name);
  EXPECT_GE(fd, 0);
  ::close(fd);
  return name;
}

std::string file_bytes(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string got = drain(fd);
  ::close(fd);
  return got;
}

// A place of each kind the relay copies to as it is: what arrives is read
// back whole, and the place's flags and offset are its owner's still.
struct Place {
  const char* name;
  // Opens the place: gives the descriptor the relay writes to and starts
  // whatever reads it; collect() then gives what arrived.
  std::function<int()> open;
  std::function<std::string()> collect;
};

TEST(RelaySides, CopiesEveryByteAsItIsToEachKindOfPlace) {
  const std::string earlier = "an earlier run\n";
  const std::string data = binary(3 * 1024 * 1024 + 17);
  const std::string path = temp_path();
  int held[2] = {-1, -1};
  std::thread reader;
  std::string read;
  const auto read_from = [&](int fd) { reader = std::thread([&read, fd] { read = drain(fd); }); };
  Place places[] = {
      // A pipe and a socket, read while the relay writes: splice.
      {"pipe",
       [&] {
         EXPECT_EQ(::pipe2(held, O_CLOEXEC), 0);
         read_from(held[0]);
         return held[1];
       },
       [&] {
         ::close(held[1]);
         reader.join();
         ::close(held[0]);
         return read;
       }},
      {"socket",
       [&] {
         EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, held), 0);
         read_from(held[0]);
         return held[1];
       },
       [&] {
         ::close(held[1]);
         reader.join();
         ::close(held[0]);
         return read;
       }},
      // A file written at its offset: splice too.
      {"file at its offset",
       [&] {
         int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
         write_whole(fd, earlier);
         held[1] = fd;
         return fd;
       },
       [&] {
         EXPECT_EQ(::lseek(held[1], 0, SEEK_CUR), static_cast<off_t>(earlier.size() + data.size()));
         EXPECT_EQ(::fcntl(held[1], F_GETFL) & O_ACCMODE, O_WRONLY);
         ::close(held[1]);
         return file_bytes(path);
       }},
      // A file opened for appending, to which the kernel refuses splice: read and write.
      {"file opened for appending",
       [&] {
         int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_APPEND | O_CLOEXEC);
         write_whole(fd, earlier);
         held[1] = fd;
         return fd;
       },
       [&] {
         EXPECT_NE(::fcntl(held[1], F_GETFL) & O_APPEND, 0);
         ::close(held[1]);
         return file_bytes(path);
       }},
  };
  for (Place& place : places) {
    SCOPED_TRACE(place.name);
    ShellSide shell;
    const RelaySide side = {shell.ends[0], place.open(), false};
    shell.write_and_close(data);
    relay_sides(&side, 1);
    const std::string got = place.collect();
    const bool file = std::string(place.name).rfind("file", 0) == 0;
    EXPECT_EQ(got.size(), (file ? earlier.size() : 0) + data.size());
    EXPECT_TRUE(got == (file ? earlier : "") + data) << "the bytes differ";
  }
  ::unlink(path.c_str());
}

// Each side is copied its own way at once: the terminal's escaped as a
// terminal shows it, the other as it is.
TEST(RelaySides, EscapesOnlyTheSideForATerminal) {
  const std::string data = binary(300 * 1024);
  ShellSide out, err;
  int to_out[2], to_err[2];
  ASSERT_EQ(::pipe2(to_out, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(to_err, O_CLOEXEC), 0);
  std::string got_out, got_err;
  std::thread read_out([&] { got_out = drain(to_out[0]); });
  std::thread read_err([&] { got_err = drain(to_err[0]); });
  const RelaySide sides[2] = {{out.ends[0], to_out[1], false}, {err.ends[0], to_err[1], true}};
  out.write_and_close(data);
  err.write_and_close(data);
  relay_sides(sides, 2);
  ::close(to_out[1]);
  ::close(to_err[1]);
  read_out.join();
  read_err.join();
  EscapeState state;
  std::string shown(escaped_capacity(data.size()), '\0');
  std::size_t size = escape_for_display(data.data(), data.size(), locale_is_utf8(), state, shown.data());
  size += finish_escape(locale_is_utf8(), state, shown.data() + size);
  shown.resize(size);
  EXPECT_TRUE(got_out == data) << "the bytes as they are differ";
  EXPECT_EQ(got_err.size(), shown.size());
  EXPECT_TRUE(got_err == shown) << "the escaped bytes differ";
  for (int fd : {to_out[0], to_err[0]}) ::close(fd);
}

// A terminal gets the escaped copy of every byte, however much comes;
// raw, it passes what it is given unchanged.
TEST(RelaySides, EscapedBytesReachATerminalWhole) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  termios raw;
  ASSERT_EQ(::tcgetattr(terminal, &raw), 0);
  ::cfmakeraw(&raw);
  ASSERT_EQ(::tcsetattr(terminal, TCSANOW, &raw), 0);
  const std::string data = binary(1024 * 1024 + 3);
  EscapeState state;
  std::string shown(escaped_capacity(data.size()), '\0');
  std::size_t size = escape_for_display(data.data(), data.size(), locale_is_utf8(), state, shown.data());
  size += finish_escape(locale_is_utf8(), state, shown.data() + size);
  shown.resize(size);
  ShellSide shell;
  const RelaySide side = {shell.ends[0], terminal, true};
  shell.write_and_close(data);
  RelayThread relay(&side, 1);
  std::string got;
  char block[65536];
  // A terminal has no end of its own: read what is due, and once the relay
  // is done, whatever it still brings.
  for (;;) {
    pollfd entry = {master, POLLIN, 0};
    if (::poll(&entry, 1, relay.done ? 2000 : 100) <= 0) {
      if (relay.done) break;
      continue;
    }
    const ssize_t n = ::read(master, block, sizeof block);
    if (n <= 0) break;
    got.append(block, static_cast<std::size_t>(n));
    if (got.size() >= shown.size()) break;
  }
  relay.join();
  EXPECT_EQ(got.size(), shown.size());
  EXPECT_TRUE(got == shown) << "the terminal shows other bytes";
  ::close(terminal);
  ::close(master);
}

// A place someone made non-blocking and that is full: the relay waits for
// room and loses nothing, whether it splices or writes escaped bytes.
TEST(RelaySides, WaitsOutAFullNonBlockingPlace) {
  for (const bool escaped : {false, true}) {
    SCOPED_TRACE(escaped ? "escaped" : "as it is");
    int place[2];
    ASSERT_EQ(::pipe2(place, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string before = fill(place[1]);
    // All the shell wrote is there before the relay starts, so the one
    // thing it can wait for is room.
    const std::string text = std::string(40000, 'a') + "\n" + std::string(20000, 'b') + "\n";
    ShellSide shell;
    write_whole(shell.ends[1], text);
    ::close(shell.ends[1]);
    const RelaySide side = {shell.ends[0], place[1], escaped};
    RelayThread relay(&side, 1);
    relay.until_waiting();
    EXPECT_FALSE(relay.done) << "the relay gave up on a full place";
    ASSERT_EQ(::fcntl(place[0], F_SETFL, 0), 0);
    std::string got;
    std::thread reader([&] { got = drain(place[0]); });
    relay.join();
    ::close(place[1]);
    reader.join();
    ::close(place[0]);
    EXPECT_EQ(got.size(), before.size() + text.size());
    EXPECT_TRUE(got == before + text) << "bytes were lost or reordered";
  }
}

// A pipe that ends leaves nothing to write: the relay is done, however
// full its place, blocking or not.
TEST(RelaySides, EndsWithItsPipeWhateverRoomThePlaceHas) {
  for (const bool blocking : {true, false}) {
    SCOPED_TRACE(blocking ? "blocking place" : "non-blocking place");
    int place[2];
    ASSERT_EQ(::pipe2(place, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string before = fill(place[1]);
    if (blocking) {
      ASSERT_EQ(::fcntl(place[1], F_SETFL, 0), 0);
    }
    ShellSide shell;
    ::close(shell.ends[1]);
    const RelaySide side = {shell.ends[0], place[1], false};
    RelayThread relay(&side, 1);
    relay.until_waiting();
    EXPECT_TRUE(relay.done) << "the relay waits for room it has no use for";
    ::fcntl(place[0], F_SETFL, 0);
    std::string got;
    std::thread reader([&] { got = drain(place[0]); });
    relay.join();
    ::close(place[1]);
    reader.join();
    ::close(place[0]);
    EXPECT_TRUE(got == before);
  }
}

// While one side waits for its place, the other is copied on: once the
// relay sleeps, all of it is there.
TEST(RelaySides, OneFullPlaceHoldsUpOnlyItsOwnSide) {
  int full[2], open[2];
  ASSERT_EQ(::pipe2(full, O_CLOEXEC | O_NONBLOCK), 0);
  ASSERT_EQ(::pipe2(open, O_CLOEXEC | O_NONBLOCK), 0);
  const std::string before = fill(full[1]);
  ShellSide held_up, going_on;
  // Less than a pipe holds: the open side needs no reader to take it all.
  const std::string data = binary(48 * 1024);
  write_whole(going_on.ends[1], data);
  ::close(going_on.ends[1]);
  const RelaySide sides[2] = {{held_up.ends[0], full[1], false}, {going_on.ends[0], open[1], false}};
  held_up.write_and_close("waits\n");
  RelayThread relay(sides, 2);
  relay.until_waiting();
  EXPECT_FALSE(relay.done);
  std::string got;
  char block[65536];
  for (ssize_t n; (n = ::read(open[0], block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
  EXPECT_TRUE(got == data) << got.size() << " bytes of " << data.size();
  ASSERT_EQ(::fcntl(full[0], F_SETFL, 0), 0);
  std::string waited;
  std::thread reader([&] { waited = drain(full[0]); });
  relay.join();
  ::close(full[1]);
  reader.join();
  EXPECT_TRUE(waited == before + "waits\n");
  for (int fd : {full[0], open[0], open[1]}) ::close(fd);
}

// A place that fails loses its side's bytes, but the pipe is drained to
// its end, so the shell finishes writing more than a pipe holds, and the
// other side arrives whole.
TEST(RelaySides, DrainsASideWhosePlaceFailed) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::string path = temp_path();
  struct Failing {
    const char* name;
    std::function<int()> open;
  } failing[] = {
      {"a full device", [] { return ::open("/dev/full", O_WRONLY | O_CLOEXEC); }},
      {"a file open only for reading", [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }},
  };
  const std::string data = binary(2 * 1024 * 1024);
  for (const bool escaped : {false, true})
    for (const Failing& f : failing) {
      SCOPED_TRACE(std::string(f.name) + (escaped ? ", escaped" : ""));
      const int lost = f.open();
      ASSERT_GE(lost, 0);
      int kept[2];
      ASSERT_EQ(::pipe2(kept, O_CLOEXEC), 0);
      std::string got;
      std::thread reader([&] { got = drain(kept[0]); });
      ShellSide to_lost, to_kept;
      const RelaySide sides[2] = {{to_lost.ends[0], lost, escaped}, {to_kept.ends[0], kept[1], false}};
      to_lost.write_and_close(data);
      to_kept.write_and_close("kept\n");
      relay_sides(sides, 2);
      ::close(kept[1]);
      reader.join();
      EXPECT_EQ(got, "kept\n");
      ::close(kept[0]);
      ::close(lost);
    }
  ::unlink(path.c_str());
}

// A place whose reader has gone stops the shell's writes into that side,
// as writing into the place itself would (`peelarc --confine ... | head'
// ends an archive that writes on), while the other side arrives whole; the
// side's descriptor stays open, for its owner to close.
TEST(RelaySides, APlaceWhoseReaderHasGoneStopsTheShellsWrites) {
  std::signal(SIGPIPE, SIG_IGN);
  for (const bool escaped : {false, true}) {
    SCOPED_TRACE(escaped ? "escaped" : "as it is");
    int gone[2], kept[2], to_gone[2];
    ASSERT_EQ(::pipe2(gone, O_CLOEXEC), 0);
    ::close(gone[0]);
    ASSERT_EQ(::pipe2(kept, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(to_gone, O_CLOEXEC), 0);
    std::string got;
    std::thread reader([&] { got = drain(kept[0]); });
    ShellSide to_kept;
    int refused = 0;
    std::thread endless([&] {
      const std::string block(4096, 'y');
      // Bounded, so that a relay that drains instead fails the test rather
      // than hanging it.
      for (int i = 0; i < 100000; ++i)
        if (::write(to_gone[1], block.data(), block.size()) < 0) {
          refused = errno;
          break;
        }
      ::close(to_gone[1]);
    });
    const RelaySide sides[2] = {{to_gone[0], gone[1], escaped}, {to_kept.ends[0], kept[1], false}};
    to_kept.write_and_close("kept\n");
    relay_sides(sides, 2);
    endless.join();
    EXPECT_EQ(refused, EPIPE);
    EXPECT_NE(::fcntl(to_gone[0], F_GETFD), -1) << "the side's descriptor was closed";
    ::close(kept[1]);
    reader.join();
    EXPECT_EQ(got, "kept\n");
    ::close(kept[0]);
    ::close(gone[1]);
    ::close(to_gone[0]);
  }
}

}  // namespace
}  // namespace peelarc

#include "unpacker/confine/terminal_relay.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace peelarc {
namespace {

std::string drain(int fd) {
  std::string got;
  char block[4096];
  for (ssize_t n; (n = ::read(fd, block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
  return got;
}

// Two shells' streams at once, each to its own place, escaped, until both end.
TEST(RelayEscaped, CopiesEachStreamEscapedUntilAllEnd) {
  int out_in[2], err_in[2], out_to[2], err_to[2];
  ASSERT_EQ(::pipe(out_in), 0);
  ASSERT_EQ(::pipe(err_in), 0);
  ASSERT_EQ(::pipe(out_to), 0);
  ASSERT_EQ(::pipe(err_to), 0);
  const int from[2] = {out_in[0], err_in[0]}, to[2] = {out_to[1], err_to[1]};
  std::thread relay([&] { relay_escaped(from, to, 2); });
  const std::string title = "x - a\n\033]0;owned\007\tdone\r\n";
  ASSERT_EQ(::write(out_in[1], title.data(), title.size()), static_cast<ssize_t>(title.size()));
  ASSERT_EQ(::write(err_in[1], "warn\033[2J\n", 9), 9);
  ::close(out_in[1]);
  ::close(err_in[1]);
  relay.join();
  ::close(out_to[1]);
  ::close(err_to[1]);
  EXPECT_EQ(drain(out_to[0]), "x - a\n^[]0;owned^G\tdone^M\n");
  EXPECT_EQ(drain(err_to[0]), "warn^[[2J\n");
  for (int fd : {out_in[0], err_in[0], out_to[0], err_to[0]}) ::close(fd);
}

// Every shell gets pipes of its own, whatever peelarc's output and error
// are: one for both where they reach the same place, and only a
// terminal's side escaped.
TEST(OpenRelay, EveryShellGetsPipesOfItsOwn) {
  struct Case {
    TerminalSides sides;
    int pipes;
    bool escaped[2];
  } cases[] = {
      {{false, false, false}, 2, {false, false}},
      {{false, false, true}, 1, {false, false}},
      {{true, false, false}, 2, {true, false}},
      {{false, true, false}, 2, {false, true}},
      {{true, true, false}, 2, {true, true}},
      {{true, true, true}, 1, {true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sides.output << c.sides.error << c.sides.same);
    ShellRelay relay;
    int output = -1, error = -1;
    ASSERT_TRUE(open_relay(c.sides, &relay, &output, &error));
    EXPECT_EQ(relay.count, c.pipes);
    EXPECT_GT(output, 2);
    EXPECT_GT(error, 2);
    EXPECT_EQ(output == error, c.pipes == 1);
    for (int i = 0; i < relay.count; ++i) {
      EXPECT_EQ(relay.sides[i].to, i + 1);
      EXPECT_EQ(relay.sides[i].escaped, c.escaped[i]);
      // The shell's ends reach only the shell: closed on exec here.
      EXPECT_EQ(::fcntl(relay.sides[i].from, F_GETFD), FD_CLOEXEC);
    }
    EXPECT_EQ(::fcntl(output, F_GETFD), FD_CLOEXEC);
    ::close(output);
    if (error != output) ::close(error);
    ASSERT_TRUE(start_relay(&relay));
    finish_relay(&relay);
    EXPECT_EQ(relay.count, 0);
  }
}

// Where output and error are one place, what the shell writes to each
// arrives in the order it wrote it, through the one pipe, and the relay
// is done only once it has all arrived.
TEST(OpenRelay, OnePipeKeepsTheOrderOfOutputAndError) {
  int place[2];
  ASSERT_EQ(::pipe2(place, O_CLOEXEC), 0);
  // Descriptor 1 of this process stands for the place while the relay runs.
  const int saved = ::dup(1);
  ASSERT_GE(saved, 0);
  std::string got;
  std::thread reader([&] { got = drain(place[0]); });
  ShellRelay relay;
  int output = -1, error = -1;
  const bool opened = open_relay({false, false, true}, &relay, &output, &error);
  std::string expected;
  bool all_written = true;
  if (opened && ::dup2(place[1], 1) == 1 && start_relay(&relay)) {
    for (int i = 0; i < 2000; ++i) {
      const std::string out = "out " + std::to_string(i) + "\n", err = "err " + std::to_string(i) + "\n";
      all_written = all_written && ::write(output, out.data(), out.size()) == static_cast<ssize_t>(out.size());
      all_written = all_written && ::write(error, err.data(), err.size()) == static_cast<ssize_t>(err.size());
      expected += out + err;
    }
    ::close(output);
    finish_relay(&relay);
  }
  ::dup2(saved, 1);
  ::close(saved);
  ::close(place[1]);
  reader.join();
  ::close(place[0]);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(all_written);
  EXPECT_TRUE(got == expected) << got.substr(0, 200);
}

// Which of peelarc's descriptors 1 and 2 are terminals, and which reach
// the same place, for each way a caller sets them up.
TEST(FindTerminalSides, TellsTerminalsAndOnePlaceFromTwo) {
  char name[] = "/tmp/peelarc-sides-test.XXXXXX";
  const int file = ::mkstemp(name);
  ASSERT_GE(file, 0);
  int pipe_ends[2], other_pipe[2], sockets[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(other_pipe, O_CLOEXEC), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets), 0);
  const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string terminal_name = ::ptsname(terminal);
  const auto reopen = [](const std::string& path) { return ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC); };
  struct Case {
    const char* name;
    std::function<int()> output, error;  // what becomes descriptor 1 and 2
    bool output_terminal, error_terminal, same;
  } cases[] = {
      {"2>&1 to a file", [&] { return ::dup(file); }, [&] { return ::dup(file); }, false, false, true},
      {"a file opened twice", [&] { return reopen(name); }, [&] { return reopen(name); }, false, false, false},
      {"one pipe", [&] { return ::dup(pipe_ends[1]); }, [&] { return ::dup(pipe_ends[1]); }, false, false, true},
      {"the pipe of a FIFO opened twice", [&] { return reopen("/proc/self/fd/" + std::to_string(pipe_ends[1])); },
       [&] { return ::dup(pipe_ends[1]); }, false, false, true},
      {"two pipes", [&] { return ::dup(pipe_ends[1]); }, [&] { return ::dup(other_pipe[1]); }, false, false, false},
      {"one socket", [&] { return ::dup(sockets[0]); }, [&] { return ::dup(sockets[0]); }, false, false, true},
      {"a terminal opened twice", [&] { return reopen(terminal_name); }, [&] { return reopen(terminal_name); }, true,
       true, true},
      {"a terminal and a file", [&] { return reopen(terminal_name); }, [&] { return ::dup(file); }, true, false, false},
      {"a file and a terminal", [&] { return ::dup(file); }, [&] { return reopen(terminal_name); }, false, true, false},
  };
  // Descriptors 1 and 2 are this test's own: nothing is reported until they are back.
  const int saved_output = ::dup(1), saved_error = ::dup(2);
  std::vector<TerminalSides> found;
  for (const Case& c : cases) {
    const int output = c.output(), error = c.error();
    ::dup2(output, 1);
    ::dup2(error, 2);
    found.push_back(find_terminal_sides());
    ::close(output);
    ::close(error);
  }
  ::dup2(saved_output, 1);
  ::dup2(saved_error, 2);
  ::close(saved_output);
  ::close(saved_error);
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(found[i].output, cases[i].output_terminal);
    EXPECT_EQ(found[i].error, cases[i].error_terminal);
    EXPECT_EQ(found[i].same, cases[i].same);
  }
  for (int fd : {file, pipe_ends[0], pipe_ends[1], other_pipe[0], other_pipe[1], sockets[0], sockets[1], terminal})
    ::close(fd);
  ::unlink(name);
}

}  // namespace
}  // namespace peelarc

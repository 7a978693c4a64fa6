#include "unpacker/confine/terminal_relay.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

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

// Where neither side is a terminal, the shell gets peelarc's own
// descriptors and no relay is made.
TEST(OpenRelay, OnlyATerminalSideGetsAPipe) {
  struct Case {
    TerminalSides sides;
    bool output_piped, error_piped, one_pipe;
  } cases[] = {
      {{false, false, false}, false, false, false},
      {{true, false, false}, true, false, false},
      {{false, true, false}, false, true, false},
      {{true, true, false}, true, true, false},
      {{true, true, true}, true, true, true},
  };
  for (const Case& c : cases) {
    TerminalRelay relay;
    int output = -1, error = -1;
    ASSERT_TRUE(open_relay(c.sides, &relay, &output, &error));
    EXPECT_EQ(output != 1, c.output_piped);
    EXPECT_EQ(error != 2, c.error_piped);
    EXPECT_EQ(output == error, c.one_pipe);
    EXPECT_EQ(relay.count, (c.output_piped ? 1 : 0) + (c.error_piped && !c.one_pipe ? 1 : 0));
    if (output != 1) ::close(output);
    if (error != 2 && error != output) ::close(error);
    ASSERT_TRUE(start_relay(&relay));
    finish_relay(&relay);
  }
}

}  // namespace
}  // namespace peelarc

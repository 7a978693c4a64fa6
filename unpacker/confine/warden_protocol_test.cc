/*
 * Checks the messages that peelarc and its warden exchange, with both ends of a real
 * SOCK_SEQPACKET pair held in one process. The kernel queues what is sent, so a test can send from
 * one end and then receive at the other without a second thread. A receiver names the kind and the
 * number of descriptors it expects, and the tests cover both what it takes and what it turns down.
 */
#include "unpacker/confine/warden_protocol.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peelarc {
namespace {

// Both ends of a socket pair, as peelarc and its warden hold them.
struct Ends {
  int peelarc = -1, warden = -1;
  Ends() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds), 0);
    peelarc = fds[0];
    warden = fds[1];
  }
  ~Ends() {
    // A test that closes an end itself sets it to -1, so that the same number is not closed twice.
    if (peelarc >= 0) ::close(peelarc);
    if (warden >= 0) ::close(warden);
  }
};

bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// Three descriptors that tell which is which by what they read.
struct Handed {
  int fds[3];
  int reads[3];
  Handed() {
    for (int i = 0; i < 3; ++i) {
      int ends[2];
      EXPECT_EQ(::pipe(ends), 0);
      char mark = static_cast<char>('a' + i);
      // One byte fits in the pipe's buffer, so the write needs no reader yet, and the byte stays
      // readable after the write end closes.
      EXPECT_EQ(::write(ends[1], &mark, 1), 1);
      ::close(ends[1]);
      fds[i] = ends[0];
    }
  }
  ~Handed() {
    for (int fd : fds) ::close(fd);
  }
};

TEST(WardenProtocol, AShellRequestArrivesWithItsDescriptorsInOrder) {
  Ends ends;
  Handed handed;
  ASSERT_TRUE(send_message(ends.peelarc, {.kind = WardenMessage::START_SHELL, .overwrite = 1}, handed.fds, 3));
  WardenRecord request;
  int got[3] = {-1, -1, -1};
  ASSERT_TRUE(receive_message(ends.warden, WardenMessage::START_SHELL, &request, got, 3));
  EXPECT_EQ(request.overwrite, 1);
  for (int i = 0; i < 3; ++i) {
    char mark = 0;
    EXPECT_EQ(::read(got[i], &mark, 1), 1);
    EXPECT_EQ(mark, 'a' + i);
    // The pipes were made without close-on-exec and the flag does not travel with a passed
    // descriptor, so the receiving side must have set it.
    EXPECT_EQ(::fcntl(got[i], F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    ::close(got[i]);
  }
}

TEST(WardenProtocol, ASetupRecordCarriesTheLayersOrTheStepThatFailed) {
  const Layers layers = {6, true, false, true};
  const Layers back = layers_of(setup_record(layers));
  EXPECT_EQ(back.landlock_abi, 6);
  EXPECT_TRUE(back.syscall_filter);
  EXPECT_FALSE(back.namespaces);
  EXPECT_TRUE(back.reaper);
  EXPECT_EQ(setup_record(layers).step, WardenStep::NONE);

  Ends ends;
  ASSERT_TRUE(send_message(ends.warden, {.kind = WardenMessage::SETUP, .errnum = EPERM, .step = WardenStep::LANDLOCK}));
  WardenRecord setup;
  ASSERT_TRUE(receive_message(ends.peelarc, WardenMessage::SETUP, &setup));
  EXPECT_EQ(setup.step, WardenStep::LANDLOCK);
  EXPECT_EQ(setup.errnum, EPERM);
}

// What a receiver does not take is closed, so that nonsense from the other
// end leaves no descriptor behind in either process.
TEST(WardenProtocol, AnythingButWhatIsExpectedIsRefusedAndItsDescriptorsClosed) {
  struct Case {
    const char* name;
    WardenMessage sent;
    int sent_fds;
    WardenMessage expected;
    int expected_fds;
  } cases[] = {
      {"another kind", WardenMessage::SHELL_ENDED, 3, WardenMessage::START_SHELL, 3},
      {"too few descriptors", WardenMessage::START_SHELL, 2, WardenMessage::START_SHELL, 3},
      {"descriptors where none belong", WardenMessage::RULESET, 1, WardenMessage::RULESET, 0},
  };
  for (const Case& c : cases) {
    Ends ends;
    Handed handed;
    ASSERT_TRUE(send_message(ends.peelarc, {.kind = c.sent}, handed.fds, c.sent_fds)) << c.name;
    // dup gives the lowest free number, so this has to come after ends and handed are made and
    // before the receive. If 9 is free here, a descriptor left open would take 9 and the later dup
    // would give 10.
    const int first_free = ::dup(0);
    ::close(first_free);
    WardenRecord record;
    int got[3] = {-1, -1, -1};
    EXPECT_FALSE(receive_message(ends.warden, c.expected, &record, got, c.expected_fds)) << c.name;
    // Every descriptor that arrived was closed again: the lowest free one is free still.
    const int after = ::dup(0);
    EXPECT_EQ(after, first_free) << c.name;
    ::close(after);
    for (int fd : got) EXPECT_FALSE(fd >= 0 && is_open(fd)) << c.name;
  }
}

TEST(WardenProtocol, AnEndThatHasGoneIsAFailureNotASignal) {
  Ends ends;
  ::close(ends.warden);
  ends.warden = -1;
  WardenRecord record;
  errno = 0;
  // A closed peer reads as end of file, which sets no errno, so EPIPE has to come from
  // receive_message itself.
  EXPECT_FALSE(receive_message(ends.peelarc, WardenMessage::SETUP, &record));
  EXPECT_EQ(errno, EPIPE);
  // MSG_NOSIGNAL: without it SIGPIPE would end this test.
  EXPECT_FALSE(send_message(ends.peelarc, {.kind = WardenMessage::RULESET}));
  EXPECT_EQ(errno, EPIPE);
}

}  // namespace
}  // namespace peelarc

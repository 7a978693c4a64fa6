/*
 * Drives the working-directory lookup and the diagnostic path against real directories, child
 * processes and full pipes. The directory tests move the whole process, so each holds a descriptor
 * on the starting directory and returns through it. The diagnostic tests call start_diagnostics
 * first, since the message name and the replaced streams are process-wide and outlive a test. The
 * last test swaps descriptor 1 or 2 for a pipe while a second thread writes, and puts the
 * descriptor back before checking.
 */
#include "unpacker/program.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/helpers/task_state.h"

namespace peelarc {
namespace {

// mkdtemp fills in the X's in place, so the template must be a writable array. Removing the
// directory is left to the caller.
std::string make_temp_dir() {
  char name[] = "/tmp/peelarc-program-test.XXXXXX";
  EXPECT_NE(::mkdtemp(name), nullptr);
  return name;
}

// With a path limit of 4096 the first block is 4098 bytes. The name takes 32 + 25 * 201 = 5057
// bytes and a null, so the block grows 30 times by 32.
TEST(FetchWorkingDirectory, GrowsUntilALongNameFits) {
  int back = ::open(".", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(back, 0);
  std::string top = make_temp_dir();
  ASSERT_EQ(::chdir(top.c_str()), 0);
  std::string expected = top;
  const std::string component(200, 'n');
  // Deeper than the longest path the system promises, built one step at a time.
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(::mkdir(component.c_str(), 0700), 0);
    ASSERT_EQ(::chdir(component.c_str()), 0);
    expected += "/" + component;
  }
  char* name = fetch_working_directory();
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), expected);
  std::free(name);
  // Climbs by relative steps, since the full name is too long to pass to a system call.
  for (int i = 0; i < 25; ++i) {
    ASSERT_EQ(::chdir(".."), 0);
    ::rmdir(component.c_str());
  }
  ASSERT_EQ(::fchdir(back), 0);
  ::close(back);
  ::rmdir(top.c_str());
}

TEST(FetchWorkingDirectory, GivesNoneForARemovedDirectory) {
  int back = ::open(".", O_RDONLY | O_DIRECTORY);
  std::string dir = make_temp_dir();
  ASSERT_EQ(::chdir(dir.c_str()), 0);
  ASSERT_EQ(::rmdir(dir.c_str()), 0);
  // ENOENT is not ERANGE, so the lookup stops at once instead of growing its block.
  EXPECT_EQ(fetch_working_directory(), nullptr);
  EXPECT_EQ(errno, ENOENT);
  ASSERT_EQ(::fchdir(back), 0);
  ::close(back);
}

TEST(Diagnose, AWarningNamesTheProgramAsStartedAndReturns) {
  const struct {
    const char* invoked_name;
    int errnum;
    const char* message;
    std::string err;
  } cases[] = {
      {"peelarc", 0, "Found no shell commands in a.shar", "peelarc: Found no shell commands in a.shar\n"},
      {"/opt/bin/peel-it", ENOENT, "a.shar", "/opt/bin/peel-it: a.shar: No such file or directory\n"},
      // The name and the message are text, never formats of their own.
      {"peel%s", EISDIR, "100%d", "peel%s: 100%d: Is a directory\n"},
  };
  for (const auto& c : cases) {
    start_diagnostics(c.invoked_name, false);
    testing::internal::CaptureStderr();
    diagnose(0, c.errnum, "%s", c.message);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.invoked_name;
  }
}

TEST(DiagnoseDeathTest, AnyOtherStatusEndsTheProgramWithIt) {
  start_diagnostics("peelarc", false);
  EXPECT_EXIT(diagnose(2, 0, "Cannot chdir to `%s'", "out"), testing::ExitedWithCode(2),
              "^peelarc: Cannot chdir to `out'\n$");
  // The message itself is reported with status 0; the exit status 1 comes from end_program.
  EXPECT_EXIT(memory_exhausted(), testing::ExitedWithCode(1), "^peelarc: memory exhausted\n$");
}

// A standard output or error that someone made non-blocking, and that is
// full: the name line and the diagnostic wait for room, and arrive whole.
TEST(StandardStreams, WaitOutAFullNonBlockingDescriptor) {
  start_diagnostics("peelarc", false);
  struct Case {
    int fd;
    void (*write)();
    const char* arrives;
  } cases[] = {
      {1, [] {
         std::fputs("a.shar:\n", stdout);
         flush_standard_output();
       },
       "a.shar:\n"},
      {2, [] { diagnose(0, EAGAIN, "%s", "standard input"); }, "peelarc: standard input: Resource temporarily unavailable\n"},
  };
  for (const Case& c : cases) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    std::string before;
    const std::string page(4096, '.');
    // The pipe is non-blocking, so the loop ends when a write finds no room, and before holds
    // exactly what went in.
    for (ssize_t put; (put = ::write(ends[1], page.data(), page.size())) > 0;) before.append(page, 0, static_cast<std::size_t>(put));
    // Nothing is reported while the descriptor stands for the pipe.
    std::fflush(nullptr);
    const int saved = ::dup(c.fd);
    ASSERT_EQ(::dup2(ends[1], c.fd), c.fd);
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::thread writer([&] {
      tid = ::gettid();
      c.write();
      done = true;
    });
    while (tid == 0) sched_yield();
    while (!done && !testsupport::waits_in_poll(tid)) sched_yield();
    // Sampled before anything drains the pipe: a writer that gave up has already set done.
    const bool waited = !done;
    // Read to the end, which comes once the writer is done and the pipe's
    // write ends are closed.
    ::fcntl(ends[0], F_SETFL, 0);
    std::string got;
    // Must run before the join, as the writer cannot finish until room appears.
    std::thread reader([&] {
      char block[65536];
      for (ssize_t n; (n = ::read(ends[0], block, sizeof block)) > 0;) got.append(block, static_cast<std::size_t>(n));
    });
    writer.join();
    ::dup2(saved, c.fd);
    ::close(saved);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_TRUE(waited) << "descriptor " << c.fd << ": the write gave up on a full pipe";
    // The filler comes first and is skipped; the clamp keeps substr from throwing when less
    // arrived.
    EXPECT_EQ(got.substr(before.size() > got.size() ? got.size() : before.size()), c.arrives) << "descriptor " << c.fd;
  }
}

}  // namespace
}  // namespace peelarc

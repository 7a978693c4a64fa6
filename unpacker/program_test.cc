#include "unpacker/program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace peelarc {
namespace {

std::string make_temp_dir() {
  char name[] = "/tmp/peelarc-program-test.XXXXXX";
  EXPECT_NE(::mkdtemp(name), nullptr);
  return name;
}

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
  EXPECT_EXIT(memory_exhausted(), testing::ExitedWithCode(1), "^peelarc: memory exhausted\n$");
}

}  // namespace
}  // namespace peelarc

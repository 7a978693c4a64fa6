/*
 * Checks the text that diagnose writes to standard error, both where status 0 lets it return and
 * where another status ends the program. The invoked name is process-wide state, so the tests set
 * it through start_diagnostics before they report.
 */
#include "unpacker/program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace peelarc {
namespace {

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
  // EXPECT_EXIT runs the statement in a child process, so ending the program leaves the test run
  // going; the pattern is matched against the child's standard error.
  EXPECT_EXIT(diagnose(2, 0, "Cannot chdir to `%s'", "out"), testing::ExitedWithCode(2),
              "^peelarc: Cannot chdir to `out'\n$");
  EXPECT_EXIT(memory_exhausted(), testing::ExitedWithCode(1), "^peelarc: memory exhausted\n$");
}

}  // namespace
}  // namespace peelarc

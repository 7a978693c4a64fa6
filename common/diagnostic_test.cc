/*
 * Captures standard error around report and compares the whole text, once without an error number
 * and once with one.
 */
#include "common/diagnostic.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Report, NamesTheProgramThenTheTextThenTheReason) {
  struct Case {
    int errnum;
    // The text after the last colon is the C library's wording for ENOENT.
    const char* expected;
  } cases[] = {
      {0, "prog: cannot open `a b': 3 tries\n"},
      {ENOENT, "prog: cannot open `a b': 3 tries: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    arcwares::report("prog", c.errnum, "cannot open `%s': %d tries", "a b", 3);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
  }
}

}  // namespace

// The check of standard output at the end of a run, on devices that lose what is written.
#include "common/output_check.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(FinishOutput, KeepsTheStatusWhenEverythingWasWritten) {
  std::FILE* out = std::fopen("/dev/null", "w");
  ASSERT_NE(out, nullptr);
  std::fputs("text\n", out);
  // This closes out as well, so no test calls fclose.
  EXPECT_EQ(arcwares::finish_output("prog", out, 0), 0);
}

TEST(FinishOutput, ReportsOutputLostOnAFullDevice) {
  // Captured first: capturing flushes every stream, which would spend the error.
  testing::internal::CaptureStderr();
  std::FILE* out = std::fopen("/dev/full", "w");
  ASSERT_NE(out, nullptr);
  // Makes 15000 bytes: with a 4096-byte buffer, writes already fail in this loop, before
  // finish_output runs.
  for (int i = 0; i < 3000; ++i) std::fputs("text\n", out);
  EXPECT_EQ(arcwares::finish_output("prog", out, 0), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "prog: write error: No space left on device\n");
}

// peelarc gives its translation of the words; the rest of the line stays.
TEST(FinishOutput, ReportsInTheWordsGiven) {
  testing::internal::CaptureStderr();
  std::FILE* out = std::fopen("/dev/full", "w");
  ASSERT_NE(out, nullptr);
  std::fputs("text\n", out);
  EXPECT_EQ(arcwares::finish_output("prog", out, 0, "Schreibfehler"), 1);
  EXPECT_EQ(arcwares::report_write_error("prog", EBADF, "%s"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "prog: Schreibfehler: No space left on device\nprog: %s: Bad file descriptor\n");
}

TEST(FinishOutput, ClosedDescriptorFailsOnlyWhenSomethingWasWritten) {
  for (bool wrote : {false, true}) {
    // Captured first, so that its own file cannot take the closed number.
    testing::internal::CaptureStderr();
    int fd = ::open("/dev/null", O_WRONLY);
    ASSERT_GE(fd, 0);
    std::FILE* out = ::fdopen(fd, "w");
    ASSERT_NE(out, nullptr);
    ::close(fd);
    // The five bytes wait in the buffer, so the closed descriptor is first noticed by the flush in
    // finish_output.
    if (wrote) std::fputs("text\n", out);
    // With nothing written only the close fails, with EBADF, and status 0 is kept.
    EXPECT_EQ(arcwares::finish_output("prog", out, 0), wrote ? 1 : 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              wrote ? "prog: write error: Bad file descriptor\n" : "");
  }
}

}  // namespace

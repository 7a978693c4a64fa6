#include "payload_finder/payload_locator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

// A pipe holding bytes, its writing end closed so that reading meets the end.
struct FilledPipe {
  int fds[2] = {-1, -1};
  explicit FilledPipe(const std::string& bytes) {
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
  }
  ~FilledPipe() { ::close(fds[0]); }
  int unread() const {
    int n = -1;
    ::ioctl(fds[0], FIONREAD, &n);
    return n;
  }
};

struct Outcome {
  int status;
  std::string out;
};

Outcome locate(int fd, unsigned char* window, std::size_t size) {
  char* data = nullptr;
  std::size_t length = 0;
  std::FILE* out = ::open_memstream(&data, &length);
  Outcome o{gzfind::report_payload_offset(fd, out, window, size), ""};
  std::fclose(out);
  o.out.assign(data, length);
  std::free(data);
  return o;
}

const std::string SIG = "\x1f\x8b\x08";

TEST(ReportPayloadOffset, PrintsTheOffsetInDecimalWithALineFeed) {
  FilledPipe in(std::string(1234, 'x') + SIG + "rest");
  std::vector<unsigned char> window(4096);
  const Outcome o = locate(in.fds[0], window.data(), window.size());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "1234\n");
}

TEST(ReportPayloadOffset, ExaminesOnlyTheWindow) {
  // A window of 8 bytes: the signature must lie wholly within the first 8.
  struct Case {
    std::string input;
    int status;
    std::string out;
  } cases[] = {
      {"abcde" + SIG + "zz", 0, "5\n"},
      {"abcdef" + SIG, 1, ""},    // starts in the window's last two bytes
      {"abcdefgh" + SIG, 1, ""},  // wholly after the window
      {"", 1, ""},
      {"\x1f\x8b", 1, ""},
  };
  for (const auto& c : cases) {
    FilledPipe in(c.input);
    unsigned char window[8];
    const Outcome o = locate(in.fds[0], window, sizeof window);
    EXPECT_EQ(o.status, c.status) << "input of " << c.input.size() << " bytes";
    EXPECT_EQ(o.out, c.out) << "input of " << c.input.size() << " bytes";
  }
}

TEST(ReportPayloadOffset, WithoutAWindowReadsNothingAndPrintsNothing) {
  FilledPipe in("ab" + SIG);
  const Outcome o = locate(in.fds[0], nullptr, gzfind::WINDOW_SIZE);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(in.unread(), 5);
}

TEST(ReportPayloadOffset, UnreadableInputPrintsNothing) {
  unsigned char window[16];
  const Outcome o = locate(-1, window, sizeof window);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
}

}  // namespace

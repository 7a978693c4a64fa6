#include "payload_finder/payload_locator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <fcntl.h>
#include <sys/socket.h>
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
};

// A socket that hands out its bytes one message per read, as a slow pipe
// delivers one piece per read; the sending end is closed.
struct Pieces {
  int fds[2] = {-1, -1};
  explicit Pieces(const std::vector<std::string>& pieces) {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    for (const auto& piece : pieces)
      EXPECT_EQ(::send(fds[1], piece.data(), piece.size(), 0), static_cast<ssize_t>(piece.size()));
    ::close(fds[1]);
  }
  ~Pieces() { ::close(fds[0]); }
  // The message still waiting to be read, or "(none)".
  std::string next_unread() const {
    char buffer[64];
    const ssize_t got = ::recv(fds[0], buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : "(none)";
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

TEST(ReportPayloadOffset, SearchesEachPieceAsItArrivesAndReadsNoFurther) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    int status;
    std::string out;
    std::string unread;  // the next piece left for whoever reads on
  } cases[] = {
      {"in the first piece", {"ab" + SIG, "later"}, 0, "2\n", "later"},
      {"in the second piece", {"abcd", "e" + SIG + "f", "later"}, 0, "5\n", "later"},
      {"split after its first byte", {"abc\x1f", "\x8b\x08", "later"}, 0, "3\n", "later"},
      {"split after its second byte", {"abc\x1f\x8b", "\x08z", "later"}, 0, "3\n", "later"},
      {"one byte per piece", {"a", "\x1f", "\x8b", "\x08", "later"}, 0, "1\n", "later"},
      {"a near miss across pieces", {"ab\x1f\x8b", "\x09", SIG, "later"}, 0, "5\n", "later"},
      {"first byte repeated across pieces", {"\x1f", "\x1f\x8b", "\x08"}, 0, "1\n", "(none)"},
      {"a split start, then a whole one", {"x\x1f\x8b", "\x08" + SIG}, 0, "1\n", "(none)"},
      {"two bytes of it at the end", {"abc", "\x1f\x8b"}, 1, "", "(none)"},
  };
  for (const auto& c : cases) {
    Pieces in(c.pieces);
    std::vector<unsigned char> window(4096);
    const Outcome o = locate(in.fds[0], window.data(), window.size());
    EXPECT_EQ(o.status, c.status) << c.name;
    EXPECT_EQ(o.out, c.out) << c.name;
    EXPECT_EQ(in.next_unread(), c.unread) << c.name;
  }
}

TEST(ReportPayloadOffset, AnswersWithoutWaitingForTheNextPiece) {
  // The writer stays open and nothing more is coming: a search that waited
  // for the window to fill would meet the empty, non-blocking pipe and fail.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  const std::string piece = std::string(100, 'x') + SIG;
  ASSERT_EQ(::write(fds[1], piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
  std::vector<unsigned char> window(gzfind::WINDOW_SIZE);
  const Outcome o = locate(fds[0], window.data(), window.size());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "100\n");
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(ReportPayloadOffset, PiecesBeyondTheWindowAreNotRead) {
  // A window of 8 filled by two pieces; the signature's start in the
  // window's last two bytes does not count, and the third piece stays.
  Pieces in({"abcd", "ef\x1f\x8b", "\x08", "later"});
  unsigned char window[8];
  const Outcome o = locate(in.fds[0], window, sizeof window);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(in.next_unread(), "\x08");
}

TEST(ReportPayloadOffset, UnreadableInputPrintsNothing) {
  unsigned char window[16];
  const Outcome o = locate(-1, window, sizeof window);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
}

}  // namespace

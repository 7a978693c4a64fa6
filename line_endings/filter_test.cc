#include "line_endings/filter.h"

#include <gtest/gtest.h>

#include "line_endings/slow_conversions.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <ostream>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace line_endings {
namespace {

// An unnamed temporary file, closed at the end of the test.
class ScratchFile {
 public:
  ScratchFile() : file_(std::tmpfile()) {}
  ~ScratchFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  int fd() const { return fileno(file_); }
  void fill(const std::string& bytes) {
    ASSERT_EQ(::pwrite(fd(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  std::string contents() const {
    std::string bytes;
    char piece[65536];
    off_t at = 0;
    ssize_t got;
    while ((got = ::pread(fd(), piece, sizeof piece, at)) > 0) {
      bytes.append(piece, static_cast<std::size_t>(got));
      at += got;
    }
    return bytes;
  }

 private:
  std::FILE* file_;
};

// Several blocks of CR-LF text with lone CRs and some CR CR LF, so that
// line ends fall on every kind of block boundary.
std::string big_text() {
  std::mt19937 random(99);
  std::string text;
  while (text.size() < 1'000'003) {
    const std::size_t length = random() % 120;
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>(' ' + random() % 95);
    const unsigned kind = random() % 16;
    text += kind == 0 ? "\r" : kind == 1 ? "\r\r\n" : kind == 2 ? "\n" : "\r\n";
  }
  return text;
}

TEST(CrplusStream, EveryLineFeedOfABlockDoublesIt) {
  ScratchFile in, out;
  const std::string text(300'000, '\n');
  in.fill(text);
  EXPECT_EQ(crplus_stream(in.fd(), out.fd()).status, FilterStatus::DONE);
  EXPECT_EQ(out.contents(), plus_slowly(text));
}

struct Stream {
  const char* name;
  FilterResult (*convert)(int in_fd, int out_fd);
  std::string (*reference)(const std::string& text);  // the same conversion a byte at a time
};

void PrintTo(const Stream& stream, std::ostream* out) { *out << stream.name; }

class BothStreams : public ::testing::TestWithParam<Stream> {};

TEST_P(BothStreams, ConvertsInputOfManyBlocks) {
  ScratchFile in, out;
  const std::string text = big_text();
  in.fill(text);
  const FilterResult result = GetParam().convert(in.fd(), out.fd());
  EXPECT_EQ(result.status, FilterStatus::DONE);
  EXPECT_EQ(result.errnum, 0);
  EXPECT_EQ(out.contents(), GetParam().reference(text));
}

TEST_P(BothStreams, ReportsAFailedReadWithItsError) {
  ScratchFile out;
  const int directory = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(directory, 0);
  const FilterResult result = GetParam().convert(directory, out.fd());
  ::close(directory);
  EXPECT_EQ(result.status, FilterStatus::READ_FAILED);
  EXPECT_EQ(result.errnum, EISDIR);
}

TEST_P(BothStreams, ReportsAFailedWriteWithItsError) {
  ScratchFile in;
  in.fill("a\r\nb\n");
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  const FilterResult result = GetParam().convert(in.fd(), full);
  ::close(full);
  EXPECT_EQ(result.status, FilterStatus::WRITE_FAILED);
  EXPECT_EQ(result.errnum, ENOSPC);
}

TEST_P(BothStreams, EmptyInputWritesNothing) {
  ScratchFile in, out;
  EXPECT_EQ(GetParam().convert(in.fd(), out.fd()).status, FilterStatus::DONE);
  EXPECT_EQ(out.contents(), "");
}

// A socket that keeps the bounds of every write: each one arrives as one
// message, which a thread reads and records.
class WriteRecorder {
 public:
  WriteRecorder() {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_), 0);
    reader_ = std::thread([this] {
      static char message[1 << 20];
      ssize_t got;
      while ((got = ::recv(fds_[0], message, sizeof message, 0)) > 0) writes.emplace_back(message, got);
    });
  }
  ~WriteRecorder() { finish(); }
  int fd() const { return fds_[1]; }
  // Ends the writing side and waits until every write has been recorded.
  void finish() {
    if (fds_[1] < 0) return;
    ::close(fds_[1]);
    fds_[1] = -1;
    reader_.join();
    ::close(fds_[0]);
  }
  std::vector<std::string> writes;

 private:
  int fds_[2] = {-1, -1};
  std::thread reader_;
};

// Input that arrives in pieces of uneven sizes, one per read, from a
// thread, so that the converted blocks are of uneven sizes too.
class UnevenInput {
 public:
  explicit UnevenInput(const std::string& text) {
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds_), 0);
    writer_ = std::thread([this, text] {
      std::size_t at = 0;
      for (std::size_t k = 0; at < text.size(); ++k) {
        const std::size_t size = std::min(text.size() - at, std::size_t{1} + k * 7919 % 20011);
        ::send(fds_[1], text.data() + at, size, 0);
        at += size;
      }
      ::close(fds_[1]);
    });
  }
  ~UnevenInput() {
    writer_.join();
    ::close(fds_[0]);
  }
  int fd() const { return fds_[0]; }

 private:
  int fds_[2] = {-1, -1};
  std::thread writer_;
};

TEST_P(BothStreams, EveryWriteButTheLastIsWholePages) {
  // Pieces of at most 20011 bytes keep each write within what one message
  // of the recording socket can hold.
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::string text = big_text();
  const std::string expected = GetParam().reference(text);
  WriteRecorder out;
  UnevenInput pieces(text);
  EXPECT_EQ(GetParam().convert(pieces.fd(), out.fd()).status, FilterStatus::DONE);
  out.finish();
  std::string joined;
  ASSERT_GE(out.writes.size(), 10u);
  for (std::size_t i = 0; i < out.writes.size(); ++i) {
    if (i + 1 < out.writes.size()) {
      EXPECT_EQ(out.writes[i].size() % page, 0u) << "write " << i;
    }
    EXPECT_FALSE(out.writes[i].empty()) << "write " << i;
    joined += out.writes[i];
  }
  EXPECT_EQ(joined, expected);
}

TEST_P(BothStreams, WritesWhatWasConvertedBeforeAFailedRead) {
  // Less than a page arrives, then reading fails: the carried bytes must
  // still come out.
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ASSERT_EQ(::write(fds[1], "ab\r\ncd\n", 7), 7);
  // A peer that goes away with bytes of ours unread resets the connection:
  // once the bytes it sent are read, the next read fails.
  ASSERT_EQ(::write(fds[0], "x", 1), 1);
  ::close(fds[1]);
  ScratchFile out;
  const FilterResult result = GetParam().convert(fds[0], out.fd());
  ::close(fds[0]);
  EXPECT_EQ(out.contents(), std::string(GetParam().name) == "crstrip" ? "ab\ncd\n" : "ab\r\ncd\r\n");
  EXPECT_EQ(result.status, FilterStatus::READ_FAILED);
  EXPECT_EQ(result.errnum, ECONNRESET);
}

INSTANTIATE_TEST_SUITE_P(Filters, BothStreams,
                         ::testing::Values(Stream{"crstrip", crstrip_stream, strip_slowly},
                                           Stream{"crplus", crplus_stream, plus_slowly}),
                         [](const auto& stream) { return std::string(stream.param.name); });

TEST(WantsUsage, LooksAtTheFirstArgumentOnly) {
  struct Case {
    std::vector<std::string> args;
    bool usage;
  } cases[] = {
      {{"crstrip"}, false},
      {{"crstrip", "-h"}, true},
      {{"crstrip", "-"}, true},
      {{"crstrip", "--"}, true},
      {{"crstrip", "--help"}, true},
      {{"crstrip", "-h", "file"}, true},
      {{"crstrip", "file"}, false},
      {{"crstrip", "file", "-h"}, false},
      {{"crstrip", ""}, false},
      {{"crstrip", " -h"}, false},
  };
  for (Case& c : cases) {
    std::vector<char*> argv;
    for (std::string& a : c.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(wants_usage(static_cast<int>(c.args.size()), argv.data()), c.usage) << c.args.size() << " arguments";
  }
}

}  // namespace
}  // namespace line_endings

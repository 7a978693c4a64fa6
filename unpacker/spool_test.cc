/*
 * Checks the spool from its name up to the stream that the program reads. Sources are files and
 * pipes with known contents, and each test works in a temporary directory of its own. Those
 * directories are removed with rmdir, which refuses one that still holds an entry, so where its
 * result is checked it also proves that no spool file was left. Failures that end the program are
 * run as death tests, in a child process, and judged by exit status and message.
 */
#include "unpacker/spool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "unpacker/program.h"

namespace peelarc {
namespace {

void write_text(const std::string& path, const std::string& text) {
  int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

// A missing file gives a text of its own, so that it cannot pass for an empty one.
std::string read_text(const std::string& path) {
  std::string text;
  std::FILE* in = std::fopen(path.c_str(), "r");
  if (in == nullptr) return "<missing>";
  for (int c; (c = std::fgetc(in)) != EOF;) text += static_cast<char>(c);
  std::fclose(in);
  return text;
}

// The caller removes the directory, and must empty it first.
std::string make_temp_dir() {
  char name[] = "/tmp/peelarc-spool-test.XXXXXX";
  EXPECT_NE(::mkdtemp(name), nullptr);
  return name;
}

TEST(SpoolFileName, ZeroPadsThePidAndFallsBackToTheSystemDirectory) {
  // Five digits are a minimum: 42 is padded to 00042, while 1234567 keeps all seven. The %s in a
  // directory must come out unchanged, as the directory is an argument of the format and not part
  // of it.
  struct Case {
    const char* tmp;
    long pid;
    const char* name;
  } cases[] = {
      {"/tmp", 42, "/tmp/peel.00042"},
      {"/var/spool", 1234567, "/var/spool/peel.1234567"},
      {nullptr, 7, P_tmpdir "/peel.00007"},
      {"", 99999, P_tmpdir "/peel.99999"},
      {"/a/b%s", 1, "/a/b%s/peel.00001"},
  };
  for (const Case& c : cases) {
    char* name = spool_file_name(c.tmp, c.pid);
    EXPECT_STREQ(name, c.name);
    std::free(name);
  }
  // The name is measured before it is allocated, so no fixed limit cuts it: 3000 characters and
  // the 11 of "/peel.00005".
  std::string long_dir(3000, 'd');
  char* name = spool_file_name(long_dir.c_str(), 5);
  EXPECT_EQ(std::string(name), long_dir + "/peel.00005");
  std::free(name);
}

// A descriptor that reads data: a file or a pipe, each moved by the kernel
// in its own way, or a pipe filled a little at a time.
int source_of(const std::string& data, const std::string& kind, const std::string& dir) {
  if (kind == "file") {
    std::string path = dir + "/source";
    int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0600);
    EXPECT_EQ(::write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    ::lseek(fd, 0, SEEK_SET);
    ::unlink(path.c_str());
    // The file lives on through its descriptor alone, so the directory can be removed while it is
    // open.
    return fd;
  }
  // A child does the writing, since data larger than the pipe would block a single process that
  // writes before it reads. It leaves by _exit so that it does not go on to run the tests, and the
  // caller waits for it.
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  if (::fork() == 0) {
    ::close(ends[0]);
    const std::size_t step = kind == "pipe" ? data.size() : 1000;
    for (std::size_t at = 0; at < data.size(); at += step)
      if (::write(ends[1], data.data() + at, std::min(step, data.size() - at)) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(ends[1]);
  // The parent's write end must be closed by now, or a reader would never see the end of the data.
  return ends[0];
}

TEST(SpoolInput, CopiesEverythingAndLeavesNoNameBehind) {
  std::string dir = make_temp_dir();
  std::string data = std::string("a\0b\n", 4);
  // Just over 3,000,000 bytes is more than two kernel copy requests of 1,048,576, so the copy loop
  // has to go round at least three times.
  for (int i = 0; data.size() < 3'000'000; ++i) data += std::to_string(i) + "\n";
  for (const char* kind : {"file", "pipe", "trickling pipe"}) {
    int from = source_of(data, kind, dir);
    std::FILE* spool = spool_input(from, "standard input", dir.c_str(), 42);
    EXPECT_NE(::access((dir + "/peel.00042").c_str(), F_OK), 0) << kind;
    struct stat st;
    ASSERT_EQ(::fstat(::fileno(spool), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << kind;
    EXPECT_EQ(std::ftell(spool), 0) << kind;
    // One byte of room more than the data, so that a spool holding too much shows in the count.
    std::string got(data.size() + 1, '\0');
    EXPECT_EQ(std::fread(got.data(), 1, got.size(), spool), data.size()) << kind;
    got.resize(data.size());
    EXPECT_TRUE(got == data) << kind;
    std::fclose(spool);
    ::close(from);
    ::wait(nullptr);
  }
  ::rmdir(dir.c_str());
}

TEST(CreateSpool, ByNameLeavesTakenNamesAloneAndTakesAnotherOfTheSameForm) {
  std::string dir = make_temp_dir();
  const std::string first = dir + "/peel.00042";
  // Takes the first name, so the exclusive open fails with EEXIST and another number has to be
  // tried.
  write_text(first, "planted\n");
  // Only root may give a file away, so the owner is set, and later compared, only in that case.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(first.c_str(), 65534, 65534), 0);
  }
  char* name = nullptr;
  int fd = create_spool(dir.c_str(), 42, false, &name);
  ASSERT_GE(fd, 0);
  // The new number is a remainder of 100000, which always fits five digits. Should it be 42 again,
  // that name is still taken and the loop tries once more.
  EXPECT_THAT(name, testing::MatchesRegex(dir + "/peel\\.[0-9]{5}"));
  EXPECT_STRNE(name, first.c_str());
  // The new name went with its creation; the planted entry is as it was.
  EXPECT_NE(::access(name, F_OK), 0);
  EXPECT_EQ(read_text(first), "planted\n");
  struct stat st;
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_uid, 65534u);
  }
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No links: the name was removed while the descriptor stayed open.
  EXPECT_EQ(st.st_nlink, 0u);
  ::close(fd);
  std::free(name);
  ::unlink(first.c_str());
  ::rmdir(dir.c_str());
}

TEST(CreateSpool, UnnamedNeverHoldsAName) {
  std::string dir = make_temp_dir();
  char* name = nullptr;
  int fd = create_spool(dir.c_str(), 7, true, &name);
  ASSERT_GE(fd, 0);
  // The name is made up even though no such entry ever exists, because messages need something to
  // call the spool.
  EXPECT_EQ(std::string(name), dir + "/peel.00007");
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(::rmdir(dir.c_str()), 0);  // nothing was left in it
  ::close(fd);
  std::free(name);
}

TEST(CreateSpool, AFailureOtherThanATakenNameIsGivenAtOnceUnderTheFirstName) {
  for (bool unnamed : {true, false}) {
    char* name = nullptr;
    errno = 0;
    // ENOTDIR is neither a reason to fall back from an unnamed file to a named one nor a taken
    // name, so both ways return on their first failure.
    EXPECT_EQ(create_spool("/dev/null", 7, unnamed, &name), -1);
    EXPECT_EQ(errno, ENOTDIR) << unnamed;
    EXPECT_STREQ(name, "/dev/null/peel.00007");
    // The name is the caller's to free after a failure too.
    std::free(name);
  }
}

TEST(CreateSpool, ALinkPlantedAtTheNameIsNotFollowed) {
  for (bool unnamed : {true, false}) {
    std::string dir = make_temp_dir();
    std::string target = dir + "/target", spool_name = dir + "/peel.00042";
    write_text(target, "keep");
    ASSERT_EQ(::symlink(target.c_str(), spool_name.c_str()), 0);
    char* name = nullptr;
    // Unnamed, the link's name is not used at all. By name, an exclusive create counts a link as
    // an existing entry, so another name is taken.
    int fd = create_spool(dir.c_str(), 42, unnamed, &name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "archive\n", 8), 8);
    // readlink adds no terminating NUL; the zeroed buffer, with one byte held back, supplies it.
    char link[256] = {};
    ASSERT_GT(::readlink(spool_name.c_str(), link, sizeof link - 1), 0);
    EXPECT_EQ(std::string(link), target);
    EXPECT_EQ(read_text(target), "keep");
    ::close(fd);
    std::free(name);
    ::unlink(spool_name.c_str());
    ::unlink(target.c_str());
    ::rmdir(dir.c_str());
  }
}

// A regular file of text, open for reading at offset at, its name removed.
int file_at(const std::string& text, off_t at, const std::string& dir) {
  int fd = source_of(text, "file", dir);
  EXPECT_EQ(::lseek(fd, at, SEEK_SET), at);
  return fd;
}

// Leaves the stream open, so a test can seek back and read again.
std::string read_all(std::FILE* in) {
  std::string text;
  for (int c; (c = std::fgetc(in)) != EOF;) text += static_cast<char>(c);
  return text;
}

TEST(SpoolUnlessRegular, AFileIsReadInPlaceFromItsOffsetWhichIsLeftAtTheEnd) {
  std::string dir = make_temp_dir();
  std::string text = "skipped\n";
  for (int i = 0; text.size() < 1'000'000; ++i) text += std::to_string(i) + "\n";
  // Offset 8 is just past "skipped\n". From 5 bytes beyond the end there is nothing to read, and
  // the offset stays there instead of being pulled back to the size.
  const struct {
    off_t at;
    std::string read;
    off_t offset_after;
  } cases[] = {
      {0, text, static_cast<off_t>(text.size())},
      {8, text.substr(8), static_cast<off_t>(text.size())},
      {static_cast<off_t>(text.size()), "", static_cast<off_t>(text.size())},
      {static_cast<off_t>(text.size()) + 5, "", static_cast<off_t>(text.size()) + 5},
  };
  for (const auto& c : cases) {
    int from = file_at(text, c.at, dir);
    std::FILE* in = spool_unless_regular(from, "standard input", dir.c_str(), 42);
    // The offset moves at once, before anything is read, as the copy moved it.
    EXPECT_EQ(::lseek(from, 0, SEEK_CUR), c.offset_after) << c.at;
    EXPECT_EQ(std::ftell(in), 0) << c.at;
    EXPECT_TRUE(read_all(in) == c.read) << c.at;
    // Going back, as finding the script start does, counts from the offset.
    EXPECT_EQ(std::fseek(in, 3, SEEK_SET), 0);
    // The start is capped because substr throws beyond the end. The stream itself allows such a
    // seek and then reads nothing.
    EXPECT_TRUE(read_all(in) == c.read.substr(std::min<std::size_t>(3, c.read.size()))) << c.at;
    EXPECT_EQ(std::fseek(in, 0, SEEK_END), 0);
    EXPECT_EQ(std::ftell(in), static_cast<long>(c.read.size())) << c.at;
    // One byte before the start of the range. It must fail even where the file has earlier bytes,
    // as with offset 8, since those are not part of the input.
    EXPECT_NE(std::fseek(in, -1 - static_cast<long>(c.read.size()), SEEK_END), 0) << c.at;
    // Past the end is a valid position, where zero bytes are left to read.
    EXPECT_EQ(std::fseek(in, 10, SEEK_END), 0);
    EXPECT_EQ(std::fgetc(in), EOF) << c.at;
    std::fclose(in);
    // Standard input stays open for whoever reads it next.
    EXPECT_EQ(::lseek(from, 0, SEEK_CUR), c.offset_after) << c.at;
    ::close(from);
  }
  EXPECT_EQ(::rmdir(dir.c_str()), 0);  // the spool file made on the way left nothing
}

TEST(SpoolUnlessRegular, BytesAddedAfterTheStartAreNotRead) {
  // A spool holds what was there when it was made; in place, the size taken
  // at the start stands for that.
  std::string dir = make_temp_dir();
  int from = file_at("echo kept\n", 0, dir);
  std::FILE* in = spool_unless_regular(from, "standard input", dir.c_str(), 42);
  // "echo kept\n" is 10 bytes, so this appends right behind it. pwrite leaves the descriptor's
  // offset alone, which the check below relies on.
  ASSERT_EQ(::pwrite(from, "echo added\n", 11, 10), 11);
  EXPECT_EQ(read_all(in), "echo kept\n");
  EXPECT_EQ(::lseek(from, 0, SEEK_CUR), 10);
  std::fclose(in);
  ::close(from);
  EXPECT_EQ(::rmdir(dir.c_str()), 0);
}

TEST(SpoolUnlessRegular, APipeIsSpooledAsBefore) {
  std::string dir = make_temp_dir();
  int from = source_of("echo piped\n", "pipe", dir);
  std::FILE* in = spool_unless_regular(from, "standard input", dir.c_str(), 42);
  struct stat st;
  // A real descriptor behind the stream shows that the pipe was copied: the stream of a file read
  // in place has none to give.
  ASSERT_EQ(::fstat(::fileno(in), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_nlink, 0u);
  EXPECT_EQ(read_all(in), "echo piped\n");
  std::fclose(in);
  ::close(from);
  ::wait(nullptr);
  EXPECT_EQ(::rmdir(dir.c_str()), 0);
}

TEST(SpoolUnlessRegularDeathTest, AFileFailsAsItsSpoolWould) {
  start_diagnostics("peelarc", false);
  std::string dir = make_temp_dir();
  int readable = file_at("echo x\n", 0, dir);
  // The spool file is made even where it is not filled.
  EXPECT_EXIT(spool_unless_regular(readable, "standard input", "/nonexistent-dir", 1), testing::ExitedWithCode(1),
              "^peelarc: /nonexistent-dir/peel.00001: No such file or directory\n$");
  // A file open only for writing cannot be read in place or copied.
  const std::string path = dir + "/write-only";
  // The file must not be empty. The one-byte probe that finds it unreadable is made only when
  // there are bytes past the offset.
  write_text(path, "echo x\n");
  int write_only = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(write_only, 0);
  // The failed probe sends the file to the ordinary copy, whose own read fails again and gives the
  // message.
  EXPECT_EXIT(spool_unless_regular(write_only, "standard input", dir.c_str(), 1), testing::ExitedWithCode(1),
              "^peelarc: standard input: Bad file descriptor\n$");
  ::close(write_only);
  ::close(readable);
  ::unlink(path.c_str());
  EXPECT_EQ(::rmdir(dir.c_str()), 0);
}

TEST(SpoolInputDeathTest, FailuresEndTheProgramWithTheNameAndTheReason) {
  start_diagnostics("peelarc", false);
  // The input is a directory and could not be read either. That the message names the spool shows
  // that it is created before the input is touched.
  EXPECT_EXIT(
      {
        spool_input(::open("/", O_RDONLY), "standard input", "/nonexistent-dir", 1);
      },
      testing::ExitedWithCode(1), "^peelarc: /nonexistent-dir/peel.00001: No such file or directory\n$");
  std::string dir = make_temp_dir();
  // With a usable spool directory the same input gets as far as the read, and now the message
  // names the input.
  EXPECT_EXIT(spool_input(::open("/", O_RDONLY), "standard input", dir.c_str(), 1), testing::ExitedWithCode(1),
              "^peelarc: standard input: Is a directory\n$");
  EXPECT_EXIT(spool_input(::open("/dev/null", O_WRONLY), "a pipe", dir.c_str(), 1), testing::ExitedWithCode(1),
              "^peelarc: a pipe: Bad file descriptor\n$");
  // /dev/zero never ends, so this returns only because creating the spool fails first: /dev/full
  // is not a directory.
  EXPECT_EXIT(spool_input(::open("/dev/zero", O_RDONLY), "zeros", "/dev/full", 1), testing::ExitedWithCode(1),
              "^peelarc: /dev/full/peel.00001: Not a directory\n$");
  EXPECT_EQ(::rmdir(dir.c_str()), 0);
}

}  // namespace
}  // namespace peelarc

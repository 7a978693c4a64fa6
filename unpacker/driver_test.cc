/*
 * Exercises the spooling of an input into a temporary file whose name is gone by the time it is
 * read, and the lookup of the working directory. The spool tests pass spool_input a stream and a
 * name, then look at both the stream it gives back and what is left on disk. Its failures end the
 * program, so they run as death tests. The working directory tests move the whole process, so each
 * holds a descriptor on the starting directory to return by.
 */
#include "unpacker/driver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "unpacker/program.h"

namespace peelarc {
namespace {

std::string make_temp_dir() {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/peelarc-driver-test.XXXXXX";
  EXPECT_NE(::mkdtemp(name), nullptr);
  return name;
}

TEST(SpoolFileName, ZeroPadsThePidAndFallsBackToTheSystemDirectory) {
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
  std::string long_dir(3000, 'd');
  char* name = spool_file_name(long_dir.c_str(), 5);
  EXPECT_EQ(std::string(name), long_dir + "/peel.00005");
  std::free(name);
}

TEST(SpoolInput, CopiesEverythingAndLeavesNoNameBehind) {
  std::string dir = make_temp_dir();
  std::string spool_name = dir + "/peel.00042";
  // The explicit length of 4 keeps the NUL and what follows it, which makes 5004 bytes in all.
  std::string data = std::string("a\0b\n", 4) + std::string(5000, 'q');
  std::FILE* from = ::fmemopen(data.data(), data.size(), "r");
  std::FILE* spool = spool_input(from, "standard input", spool_name.c_str());
  EXPECT_NE(::access(spool_name.c_str(), F_OK), 0);
  struct stat st;
  ASSERT_EQ(::fstat(::fileno(spool), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::ftell(spool), 0);
  // One byte of room beyond the data, so that a spool holding too much would give a count above
  // 5004.
  std::string got(data.size() + 1, '\0');
  EXPECT_EQ(std::fread(got.data(), 1, got.size(), spool), data.size());
  got.resize(data.size());
  EXPECT_EQ(got, data);
  std::fclose(spool);
  std::fclose(from);
  ::rmdir(dir.c_str());
}

TEST(SpoolInput, ALinkPlantedAtTheNameIsNotFollowed) {
  std::string dir = make_temp_dir();
  std::string target = dir + "/target", spool_name = dir + "/peel.00042";
  int fd = ::open(target.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "keep", 4), 4);
  ::close(fd);
  ASSERT_EQ(::symlink(target.c_str(), spool_name.c_str()), 0);
  std::string data = "archive\n";
  std::FILE* from = ::fmemopen(data.data(), data.size(), "r");
  std::FILE* spool = spool_input(from, "standard input", spool_name.c_str());
  struct stat st;
  // lstat looks at the name itself, so a link left there would be found even if its target were
  // gone.
  EXPECT_NE(::lstat(spool_name.c_str(), &st), 0);
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // Writing through the link would have left the 8 bytes of "archive\n" here instead of the 4 of
  // "keep".
  EXPECT_EQ(st.st_size, 4);
  std::fclose(spool);
  std::fclose(from);
  ::unlink(target.c_str());
  ::rmdir(dir.c_str());
}

TEST(SpoolInputDeathTest, FailuresEndTheProgramWithTheNameAndTheReason) {
  settings.invoked_name = "peelarc";
  // This input cannot be read either, yet the spool's name is the one reported: creating the spool
  // comes before reading.
  EXPECT_EXIT(
      {
        std::FILE* from = std::fopen("/", "r");
        spool_input(from, "standard input", "/nonexistent-dir/peel.00001");
      },
      testing::ExitedWithCode(1), "^peelarc: /nonexistent-dir/peel.00001: No such file or directory\n$");
  std::string dir = make_temp_dir();
  std::string spool_name = dir + "/peel.00001";
  EXPECT_EXIT(
      {
        std::FILE* from = std::fopen("/", "r");
        spool_input(from, "standard input", spool_name.c_str());
      },
      testing::ExitedWithCode(1), "^peelarc: standard input: Is a directory\n$");
  // The child shares the file system, so a spool it left behind on failing would show here.
  EXPECT_NE(::access(spool_name.c_str(), F_OK), 0);
  ::rmdir(dir.c_str());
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

}  // namespace
}  // namespace peelarc

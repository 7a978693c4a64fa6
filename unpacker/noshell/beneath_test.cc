/*
 * Plants a small tree with links in it and runs the same checks through each resolver this kernel
 * can use, so that they are held to one behaviour. Each parameterised test builds its own unpack
 * directory, opens or stats paths beneath dir.root(), and expects a symbolic link on the way to be
 * refused even where its target lies inside. The last test checks the list of resolvers itself.
 */
#include "unpacker/noshell/beneath.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "unpacker/noshell/noshell_test_support.h"

namespace peelarc::noshell {
namespace {

using test_support::UnpackDir;

// In the unpack directory: d/f, a link "up" to the directory above it,
// and "inside", a link to d.
void plant(const UnpackDir& dir) {
  // A failed ASSERT here returns from plant alone; the calling test still runs on.
  ASSERT_EQ(::mkdir(dir.path("d").c_str(), 0755), 0);
  dir.write("d/f", "file\n");
  dir.write("../outside", "outside\n");
  ASSERT_EQ(::symlink("..", dir.path("up").c_str()), 0);
  ASSERT_EQ(::symlink("d", dir.path("inside").c_str()), 0);
}

class Beneath : public ::testing::TestWithParam<arcwares::Variant<Resolver>> {};

TEST_P(Beneath, OpensWhatLiesBeneathAndNeverFollowsALink) {
  UnpackDir dir;
  plant(dir);
  const Resolver resolver = GetParam().use;
  int fd = open_beneath(resolver, dir.root(), "d/f", O_RDONLY);
  ASSERT_GE(fd, 0);
  char bytes[8] = {};
  // Asks for 8 bytes and gets the file's 5; the zeros left in bytes end the string for the next
  // check.
  EXPECT_EQ(::read(fd, bytes, sizeof bytes), 5);
  EXPECT_STREQ(bytes, "file\n");
  ::close(fd);
  fd = open_beneath(resolver, dir.root(), "", O_PATH | O_DIRECTORY);
  EXPECT_GE(fd, 0);
  ::close(fd);
  // A link at the end, or on the way, even one that stays inside.
  for (const char* path : {"up", "up/outside", "inside/f", "inside"}) {
    SCOPED_TRACE(path);
    errno = 0;
    EXPECT_EQ(open_beneath(resolver, dir.root(), path, O_RDONLY), -1);
    // The errno depends on where the link stands: "up" opened read-only with O_NOFOLLOW gives
    // ELOOP, while the walk opens the "up" of "up/outside" with O_DIRECTORY and gets ENOTDIR.
    EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
  }
  // Made without following a link at the end.
  EXPECT_EQ(open_beneath(resolver, dir.root(), "inside", O_WRONLY | O_CREAT, 0644), -1);
  fd = open_beneath(resolver, dir.root(), "d/new", O_WRONLY | O_CREAT | O_EXCL, 0600);
  EXPECT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(dir.read("../outside"), "outside\n");
}

TEST_P(Beneath, StatsWithoutFollowingAndFindsTheParent) {
  UnpackDir dir;
  plant(dir);
  const Resolver resolver = GetParam().use;
  struct stat st;
  ASSERT_EQ(stat_beneath(resolver, dir.root(), "up", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat_beneath(resolver, dir.root(), "d/f", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(stat_beneath(resolver, dir.root(), "inside/f", &st), -1);
  EXPECT_EQ(stat_beneath(resolver, dir.root(), "d/missing", &st), -1);
  EXPECT_EQ(errno, ENOENT);
  const char* leaf;
  const int parent = open_parent_beneath(resolver, dir.root(), "d/f", &leaf);
  ASSERT_GE(parent, 0);
  EXPECT_STREQ(leaf, "f");
  EXPECT_EQ(::fstatat(parent, leaf, &st, AT_SYMLINK_NOFOLLOW), 0);
  ::close(parent);
  EXPECT_EQ(open_parent_beneath(resolver, dir.root(), "up/x", &leaf), -1);
}

INSTANTIATE_TEST_SUITE_P(EachResolver, Beneath, ::testing::ValuesIn(usable_resolvers().begin(), usable_resolvers().end()),
                         [](const ::testing::TestParamInfo<arcwares::Variant<Resolver>>& param) {
                           // The variant's name becomes part of the test's name, so it may hold
                           // only letters, digits and underscores.
                           return std::string(param.param.name);
                         });

TEST(Resolvers, TheWalkIsAlwaysThereAndLast) {
  const auto& resolvers = usable_resolvers();
  ASSERT_GE(resolvers.count, 1u);
  EXPECT_EQ(resolvers.variant[resolvers.count - 1].use, Resolver::WALK);
  EXPECT_EQ(chosen_resolver(), resolvers.fastest().use);
}

}  // namespace
}  // namespace peelarc::noshell

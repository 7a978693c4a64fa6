#include "unpacker/confine/guarantees.h"

#include <gtest/gtest.h>

#include "unpacker/program.h"

namespace peelarc {
namespace {

TEST(LostGuarantees, FollowTheLayersThatAreMissing) {
  const unsigned no_view = LOST_METADATA | LOST_PRIVATE_TMP;
  struct Case {
    const char* name;
    Layers layers;
    unsigned lost;
  } cases[] = {
      {"everything", {7, true, true, false}, 0},
      {"no user namespaces", {7, true, false, true}, no_view},
      {"no user namespaces, no reaper", {7, true, false, false}, no_view | LOST_LEFTOVERS},
      {"no Landlock", {0, true, true, false}, LOST_PRIVATE_ETC},
      {"no filter", {7, false, true, false}, LOST_SOCKETS | LOST_SYSCALLS},
      {"Landlock 2, no namespaces", {2, true, false, true}, no_view | LOST_TRUNCATION | LOST_SIGNALS},
      {"Landlock 5, no namespaces", {5, true, false, true}, no_view | LOST_SIGNALS},
      {"only the filter", {0, true, false, true}, no_view | LOST_WRITES | LOST_READS | LOST_SIGNALS},
      {"only Landlock", {7, false, false, true}, no_view | LOST_SOCKETS | LOST_SYSCALLS},
  };
  for (const Case& c : cases) EXPECT_EQ(lost_guarantees(c.layers), c.lost) << c.name;
}

TEST(WarnOfLosses, NamesEachLossOnceInItsOrder) {
  start_diagnostics("peelarc", false);
  testing::internal::CaptureStderr();
  warn_of_losses(LOST_SIGNALS | LOST_WRITES | LOST_SOCKETS);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "peelarc: This system cannot keep the shell from writing outside the unpack directory\n"
            "peelarc: This system cannot keep the shell from opening sockets\n"
            "peelarc: This system cannot keep the shell from signalling other processes\n");
  testing::internal::CaptureStderr();
  warn_of_losses(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(HoldsHome, TheRootTheHomeDirectoryAndWhatHoldsIt) {
  struct Case {
    const char* dir;
    const char* home;
    bool holds;
  } cases[] = {
      {"/", "/home/u", true},          {"/", nullptr, true},           {"/home", "/home/u", true},
      {"/home/u", "/home/u", true},    {"/home/u/src", "/home/u", false}, {"/home/us", "/home/u", false},
      {"/home/u", "/home/us", false},  {"/tmp/x", "/home/u", false},   {"/home/u", nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(holds_home(c.dir, c.home), c.holds) << c.dir << " " << (c.home ? c.home : "-");
}

}  // namespace
}  // namespace peelarc

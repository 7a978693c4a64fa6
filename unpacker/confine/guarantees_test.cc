/*
 * Checks, on hand-made Layers records and with no warden or shell started, how missing layers
 * become LOST_* bits, how those bits become lines on standard error, and which unpack directories
 * count as holding the home directory. The bits that the first test expects are the input that
 * warn_of_losses takes in the second. The warnings are compared as whole texts, so a change of
 * wording or order in guarantees.cc has to be made here as well.
 */
#include "unpacker/confine/guarantees.h"

#include <gtest/gtest.h>

#include "unpacker/program.h"

namespace peelarc {
namespace {

TEST(LostGuarantees, FollowTheLayersThatAreMissing) {
  const unsigned no_view = LOST_METADATA | LOST_PRIVATE_TMP;
  const unsigned no_filter = LOST_SOCKETS | LOST_SYSCALLS;
  struct Case {
    const char* name;
    // Filled by position, so the rows depend on the order of the fields in Layers; swapping two of
    // its bools would still compile.
    Layers layers;  // Landlock ABI, filter, namespaces, reaper, processes capped
    // With Landlock 2 and no namespaces, 2 is below both 3 and 6, so truncation and signals are
    // lost, while writes and reads stay guarded. With ABI 0 the truncation bit stays clear, since
    // LOST_WRITES already covers it.
    unsigned lost;
  } cases[] = {
      {"everything", {7, true, true, false, true}, 0},
      {"everything but a cap on root's processes", {7, true, true, false, false}, LOST_PROCESS_CAP},
      {"no user namespaces", {7, true, false, true, true}, no_view},
      {"no user namespaces, no reaper", {7, true, false, false, true}, no_view | LOST_LEFTOVERS},
      // The view covers what Landlock would close in /etc.
      {"no Landlock", {0, true, true, false, true}, 0},
      {"no filter", {7, false, true, false, true}, no_filter},
      {"Landlock 2, no namespaces", {2, true, false, true, true}, no_view | LOST_TRUNCATION | LOST_SIGNALS},
      {"Landlock 5, no namespaces", {5, true, false, true, true}, no_view | LOST_SIGNALS},
      {"only the filter", {0, true, false, true, true}, no_view | LOST_WRITES | LOST_READS | LOST_SIGNALS},
      {"only Landlock", {7, false, false, true, true},
       no_view | no_filter | LOST_SHARED_IPC | LOST_OTHER_PROCESSES},
  };
  for (const Case& c : cases) EXPECT_EQ(lost_guarantees(c.layers), c.lost) << c.name;
}

// Each loss once, in the order of the bits; then, once each, what would
// give back the missing layers those warnings named, and only those.
TEST(WarnOfLosses, NamesEachLossOnceInItsOrderThenWhatGivesTheMissingLayersBack) {
  start_diagnostics("peelarc", false);
  const Layers only_landlock_5 = {5, false, false, true, true};
  testing::internal::CaptureStderr();
  // The bits are chosen by hand, fewer than these layers really lose: only what is passed is
  // warned of.
  warn_of_losses(LOST_SIGNALS | LOST_SOCKETS, only_landlock_5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "peelarc: Confinement incomplete: the shell can open sockets; a system call filter would stop it\n"
            "peelarc: Confinement incomplete: the shell can signal other processes; Landlock of ABI 6 or user "
            "namespaces would stop it\n"
            "peelarc: Confinement incomplete: this kernel's Landlock lacks later parts; Linux 6.12 or later has ABI 6\n"
            "peelarc: Confinement incomplete: this system gives you no user namespaces; `sysctl -w "
            "kernel.unprivileged_userns_clone=1' (Debian), `sysctl -w kernel.apparmor_restrict_unprivileged_userns=0' "
            "(Ubuntu) or a user.max_user_namespaces above 0 turns them on\n"
            "peelarc: Confinement incomplete: this kernel loads no seccomp filter; a kernel built with "
            "CONFIG_SECCOMP_FILTER does\n");
  // A layer that stands is never hinted at.
  const Layers all_but_a_cap = {7, true, true, false, false};
  testing::internal::CaptureStderr();
  // The cap's warning names user namespaces, but these stand, so masking with the missing layers
  // leaves no hint.
  warn_of_losses(lost_guarantees(all_but_a_cap), all_but_a_cap);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "peelarc: Confinement incomplete: as root, the number of processes the shell runs is not capped; user "
            "namespaces on Linux 6.14 or later would cap it\n");
  testing::internal::CaptureStderr();
  // Layers are missing here, yet hints come only from warnings given, so no loss means no output.
  warn_of_losses(0, only_landlock_5);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A bare prefix is not enough: "/home/u" matches the first 7 characters of "/home/us", but the
// next one is 's', neither a slash nor the end. "/" is decided before home is looked at, so it
// holds even without one.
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

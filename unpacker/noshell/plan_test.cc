/*
 * Holds check_plan to its rules with plans built by hand, so that no script or planner stands
 * between a step and its verdict. Each check runs against a real temporary directory, because
 * links, FIFOs and link counts are read from the file system. Bad steps are tried one at a time
 * and must be refused with the right kind and line; a sequence that depends on its own earlier
 * steps must pass. The step limit is tested on Plan alone, without a directory.
 */
#include "unpacker/noshell/plan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "unpacker/noshell/dialect.h"
#include "unpacker/noshell/noshell_test_support.h"

namespace peelarc::noshell {
namespace {

using test_support::UnpackDir;

// Gives a step with a mode free of set-ID bits, so that a refusal comes from what the test itself
// varies.
Step step(StepKind kind, const std::string& path, long line = 1) {
  Step made;
  made.kind = kind;
  made.path = path;
  made.line = line;
  made.mode = 0644;
  return made;
}

// The check holds a plan to the rules whatever made it: each bad step
// alone, in a directory with a link, a FIFO and a file with two names.
TEST(CheckPlan, RefusesEveryStepThatBreaksTheRules) {
  struct Case {
    const char* name;
    Step bad;
    RefusalKind kind;
  } cases[] = {
      {"Absolute", step(StepKind::WRITE_FILE, "/etc/passwd", 3), RefusalKind::LEAVES_TREE},
      {"DotDot", step(StepKind::MAKE_DIRECTORY, "a/../../x", 3), RefusalKind::LEAVES_TREE},
      {"Dot", step(StepKind::REMOVE, "./x", 3), RefusalKind::LEAVES_TREE},
      {"EmptyComponent", step(StepKind::SET_MODE, "a//b", 3), RefusalKind::LEAVES_TREE},
      {"Empty", step(StepKind::WRITE_FILE, "", 3), RefusalKind::LEAVES_TREE},
      {"TooLong", step(StepKind::WRITE_FILE, std::string(MOST_PATH_BYTES, 'x'), 3), RefusalKind::LEAVES_TREE},
      {"LinkAtTheEnd", step(StepKind::WRITE_FILE, "link", 3), RefusalKind::SYMBOLIC_LINK},
      {"LinkOnTheWay", step(StepKind::APPEND_FILE, "link/f", 3), RefusalKind::SYMBOLIC_LINK},
      {"Fifo", step(StepKind::WRITE_FILE, "fifo", 3), RefusalKind::SPECIAL_FILE},
      {"HardLinkWritten", step(StepKind::WRITE_FILE, "hard", 3), RefusalKind::HARD_LINK},
      {"HardLinkMode", step(StepKind::SET_MODE, "hard", 3), RefusalKind::HARD_LINK},
      {"HardLinkTimes", step(StepKind::SET_TIMES, "hard", 3), RefusalKind::HARD_LINK},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case keeps the names made below from colliding with those of the
    // case before.
    UnpackDir dir;
    dir.write("file", "x\n");
    ASSERT_EQ(::symlink("..", dir.path("link").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0644), 0);
    ASSERT_EQ(::link(dir.path("file").c_str(), dir.path("hard").c_str()), 0);
    Plan plan;
    plan.most_written = 1000;
    ASSERT_TRUE(plan.add(step(StepKind::PRINT, "", 1)));
    ASSERT_TRUE(plan.add(c.bad));
    Refusal refusal;
    EXPECT_FALSE(check_plan(plan, dir.root(), chosen_resolver(), &refusal));
    EXPECT_EQ(refusal.kind, c.kind);
    EXPECT_EQ(refusal.line, 3);
  }
}

TEST(CheckPlan, RefusesSetIdModesTooManyBytesAndPassesWhatThePlanMadeItself) {
  UnpackDir dir;
  dir.write("file", "x\n");
  ASSERT_EQ(::link(dir.path("file").c_str(), dir.path("hard").c_str()), 0);
  Plan plan;
  plan.most_written = 1000;
  Step set_id = step(StepKind::SET_MODE, "file");
  // 04755 is 0755 with the set-user-ID bit added.
  set_id.mode = 04755;
  plan.add(set_id);
  Refusal refusal;
  EXPECT_FALSE(check_plan(plan, dir.root(), chosen_resolver(), &refusal));
  EXPECT_EQ(refusal.kind, RefusalKind::SET_ID_MODE);

  plan.clear();
  plan.most_written = 10;
  // One byte over the limit, with no steps at all, so the byte count alone must bring the refusal.
  plan.written = 11;
  EXPECT_FALSE(check_plan(plan, dir.root(), chosen_resolver(), &refusal));
  EXPECT_EQ(refusal.kind, RefusalKind::MUCH_OUTPUT);

  // Once the plan has moved the file with two names away, the name it left is the plan's.
  plan.clear();
  plan.most_written = 10;
  // The rename passes although "hard" has two names, since it changes no content. After it "hard"
  // counts as gone, so the write that follows is not taken for a change to the shared file.
  Step moved = step(StepKind::RENAME, "hard");
  moved.to = "renamed";
  plan.add(moved);
  plan.add(step(StepKind::WRITE_FILE, "hard"));
  plan.add(step(StepKind::MAKE_DIRECTORY, "new"));
  // "new" was made one step earlier, so the check stops at that prefix and does not look in the
  // directory for "new/f".
  plan.add(step(StepKind::WRITE_FILE, "new/f"));
  plan.add(step(StepKind::SET_MODE, "new/f"));
  EXPECT_TRUE(check_plan(plan, dir.root(), chosen_resolver(), &refusal)) << refusal.construct;
}

TEST(Plan, HoldsNoMoreThanItsStepLimit) {
  Plan plan;
  // Fills the plan exactly to the limit; the next add must fail.
  for (int i = 0; i < MOST_PLAN_STEPS; ++i) ASSERT_TRUE(plan.add(step(StepKind::PRINT, "")));
  EXPECT_FALSE(plan.add(step(StepKind::PRINT, "")));
  plan.clear();
  EXPECT_TRUE(plan.steps.empty());
  EXPECT_EQ(plan.written, 0);
}

}  // namespace
}  // namespace peelarc::noshell

/*
 * Runs real scripts through planning and checking, then applies the plan and looks at the result.
 * The parameterized tests alter the unpack directory between check and apply, so that a plan which
 * was acceptable must now fail without touching anything it should not. The last test leaves the
 * directory alone and compares the bytes sent to each stream with and without escaping. Checked
 * ties the stages together: the plan refers to extents in its planner's scratch, so both must live
 * until apply_plan returns.
 */
#include "unpacker/noshell/applier.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "unpacker/noshell/noshell_test_support.h"

namespace peelarc::noshell {
namespace {

using test_support::UnpackDir;

// Plans and checks script in dir without applying it, into plan, with the scratch it was planned in.
struct Checked {
  Planner planner;
  ScriptText text;
  Plan plan;
  int fd = -1;
  ~Checked() { ::close(fd); }
};

// Gives true only if the script was both planned and passed by check_plan; the check is not run on
// a plan that could not be made.
bool plan_in(const UnpackDir& dir, const std::string& script, Resolver resolver, Checked& checked) {
  if (!checked.planner.prepare(dir.scratch().c_str())) return false;
  checked.fd = ::memfd_create("script", MFD_CLOEXEC);
  if (::write(checked.fd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) return false;
  checked.text.open_range(checked.fd, 0, static_cast<off_t>(script.size()));
  // The environment is an array of char*, so the entry must be a writable array, and a null
  // pointer ends the list.
  char path[] = "PATH=/usr/bin:/bin";
  char* environment[] = {path, nullptr};
  PlanSettings settings;
  settings.root = dir.root();
  settings.resolver = resolver;
  settings.environment = environment;
  Refusal refusal;
  return checked.planner.plan(checked.text, settings, &checked.plan) &&
         check_plan(checked.plan, dir.root(), resolver, &refusal);
}

struct Failures {
  std::string text;
};

void note_failure(void* context, long line, const char* path, int errnum) {
  static_cast<Failures*>(context)->text += std::to_string(line) + " " + path + " " + std::to_string(errnum) + "\n";
}
// apply_plan calls complain without testing for null, so even a test that expects no complaint has
// to supply one.
void no_complaint(void*, long, int, const char*) {}

// Applies checked's plan, which what changed since the check must make
// fail, and gives the failures it noted.
Failures apply_after_a_change(const UnpackDir& dir, Resolver resolver, Checked& checked) {
  Failures failures;
  ApplyOutput output;
  // Both streams share one temporary file that nobody reads, so it is closed just once.
  output.out = output.err = std::tmpfile();
  output.complain = no_complaint;
  output.failed = note_failure;
  output.context = &failures;
  EXPECT_FALSE(apply_plan(checked.plan, dir.root(), resolver, checked.planner.scratch(), output));
  std::fclose(output.out);
  return failures;
}

class Applier : public ::testing::TestWithParam<arcwares::Variant<Resolver>> {};

// What changes between the check and the applying, as a racing process
// might change it: the kernel refuses to follow, and nothing is written
// outside.
TEST_P(Applier, ALinkSwappedInAfterTheCheckIsRefusedNotFollowed) {
  const Resolver resolver = GetParam().use;
  UnpackDir dir;
  // sub must be a real directory while the plan is made and checked; only afterwards does a link
  // take its place.
  ASSERT_EQ(::mkdir(dir.path("sub").c_str(), 0755), 0);
  std::filesystem::create_directory(dir.base() + "/outside");
  Checked checked;
  ASSERT_TRUE(plan_in(dir, "echo x > sub/f\ncat > sub/g << E\ny\nE\n", resolver, checked));
  ASSERT_EQ(::rmdir(dir.path("sub").c_str()), 0);
  ASSERT_EQ(::symlink("../outside", dir.path("sub").c_str()), 0);
  const Failures failures = apply_after_a_change(dir, resolver, checked);
  // apply_plan stops at its first failure, so only the step for sub/f is noted, not the one for
  // sub/g. The errno is left out of the match.
  EXPECT_NE(failures.text.find("1 sub/f"), std::string::npos) << failures.text;
  EXPECT_TRUE(std::filesystem::is_empty(dir.base() + "/outside"));
}

TEST_P(Applier, AFileGivenASecondNameAfterTheCheckIsLeftAlone) {
  const Resolver resolver = GetParam().use;
  UnpackDir dir;
  dir.write("f", "old\n");
  Checked checked;
  ASSERT_TRUE(plan_in(dir, "echo new > f\n", resolver, checked));
  // The link count goes from 1 to 2, which open_member refuses before apply_plan gets to truncate.
  ASSERT_EQ(::link(dir.path("f").c_str(), dir.path("other").c_str()), 0);
  apply_after_a_change(dir, resolver, checked);
  // Both names lead to the same file, so a truncation or a write would show under either one.
  EXPECT_EQ(dir.read("f"), "old\n");
  EXPECT_EQ(dir.read("other"), "old\n");
}

INSTANTIATE_TEST_SUITE_P(EachResolver, Applier, ::testing::ValuesIn(usable_resolvers().begin(), usable_resolvers().end()),
                         [](const ::testing::TestParamInfo<arcwares::Variant<Resolver>>& param) {
                           // The resolver's name becomes the end of each test's name, so a failure
                           // tells which resolver it came from.
                           return std::string(param.param.name);
                         });

// Output bound for a terminal shows its control bytes rather than sending them.
TEST(ApplierOutput, EscapesControlBytesForATerminalAndOnlyThere) {
  for (const bool terminal : {false, true}) {
    UnpackDir dir;
    Checked checked;
    // The doubled backslashes leave \033 and \007 in the script as text, for its printf to turn
    // into ESC and BEL.
    ASSERT_TRUE(plan_in(dir, "printf 'a\\033]0;title\\007b\\n'\nprintf 'e\\033[2J\\n' >&2\n", chosen_resolver(), checked));
    char* out_bytes = nullptr;
    char* err_bytes = nullptr;
    std::size_t out_size = 0, err_size = 0;
    ApplyOutput output;
    output.out = ::open_memstream(&out_bytes, &out_size);
    output.err = ::open_memstream(&err_bytes, &err_size);
    output.escape_out = output.escape_err = terminal;
    output.complain = no_complaint;
    output.failed = [](void*, long, const char*, int) {};
    ASSERT_TRUE(apply_plan(checked.plan, dir.root(), chosen_resolver(), checked.planner.scratch(), output));
    // A memory stream's pointer and size are dependable only after a flush or close, so both are
    // closed before comparing; the buffers are then the test's to free.
    std::fclose(output.out);
    std::fclose(output.err);
    // A control byte is shown as ^ and the character 64 above it: ESC, 27, becomes ^[ and BEL, 7,
    // becomes ^G. The newline passes through as it is.
    EXPECT_EQ(std::string(out_bytes, out_size), terminal ? "a^[]0;title^Gb\n" : "a\033]0;title\007b\n");
    EXPECT_EQ(std::string(err_bytes, err_size), terminal ? "e^[[2J\n" : "e\033[2J\n");
    std::free(out_bytes);
    std::free(err_bytes);
  }
}

}  // namespace
}  // namespace peelarc::noshell

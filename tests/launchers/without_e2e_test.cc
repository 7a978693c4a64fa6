// The launcher that plays a machine without some of peelarc's confinement
// layers: each layer it names is really gone for the program it runs, and
// everything it does not name is left as the machine has it.

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "tests/helpers/machine.h"
#include "tests/helpers/process_runner.h"

namespace {

using testsupport::Invocation;
using testsupport::ProcessResult;
namespace machine = testsupport::machine;

// The launcher takes layers away by a seccomp filter of its own.
#define SKIP_WITHOUT_SECCOMP() \
  if (!machine::seccomp_filters()) GTEST_SKIP() << machine::NO_SECCOMP << ": the launcher cannot take a layer away"

struct LayerAttempt {
  const char* layer;
  const char* attempt;
  const char* refused;  // the error the attempt meets without the layer
};

const LayerAttempt ATTEMPTS[] = {
    {"landlock", "landlock", "Function not implemented"},
    {"userns", "unshare-user", "Operation not permitted"},
    {"userns", "clone-user", "Operation not permitted"},
    // A filter cannot read clone3's flags, so callers are sent back to clone.
    {"userns", "clone3-user", "Function not implemented"},
    {"seccomp", "seccomp", "Invalid argument"},
    {"seccomp", "prctl-seccomp", "Invalid argument"},
};

ProcessResult probe(const std::vector<std::string>& launcher) {
  Invocation proc;
  proc.path = launcher.empty() ? SYSCALL_PROBE_PATH : WITHOUT_PATH;
  proc.argv = launcher;
  proc.argv.push_back(SYSCALL_PROBE_PATH);
  for (const LayerAttempt& a : ATTEMPTS) proc.argv.push_back(a.attempt);
  if (launcher.empty()) proc.argv[0] = "syscall_probe";
  return run_process(proc);
}

TEST(Without, EachNamedLayerIsGoneAndTheOthersStay) {
  if (testsupport::emulated()) GTEST_SKIP() << testsupport::CONFINEMENT_UNDER_EMULATION;
  SKIP_WITHOUT_SECCOMP();
  // What this machine gives when nothing is taken away.
  const ProcessResult machine = probe({});
  ASSERT_EQ(machine.status, 0);
  ASSERT_EQ(machine.err, "");
  std::vector<std::string> as_is;
  for (std::size_t at = 0, end; (end = machine.out.find('\n', at)) != std::string::npos; at = end + 1)
    as_is.push_back(machine.out.substr(at, end - at + 1));
  ASSERT_EQ(as_is.size(), std::size(ATTEMPTS));

  for (const char* layers : {"landlock", "userns", "seccomp", "landlock,userns", "seccomp,landlock",
                             "landlock,userns,seccomp"}) {
    SCOPED_TRACE(layers);
    std::string expected;
    for (std::size_t i = 0; i < std::size(ATTEMPTS); ++i) {
      const bool taken = (std::string(",") + layers + ",").find(std::string(",") + ATTEMPTS[i].layer + ",") !=
                         std::string::npos;
      expected += taken ? std::string(ATTEMPTS[i].attempt) + ": " + ATTEMPTS[i].refused + "\n" : as_is[i];
    }
    ProcessResult r = probe({"without", layers});
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

// The tools a user has meet the same machine: unshare(1) cannot make a user
// namespace, while a shell that only forks runs as before.
TEST(Without, ProgramsRunWithTheLayerGone) {
  if (const char* why = testsupport::confinement_out_of_reach()) GTEST_SKIP() << why;
  SKIP_WITHOUT_SECCOMP();
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    std::string out;
    int status;
  } cases[] = {
      {"UnshareUser", {"without", "userns", "/usr/bin/unshare", "-U", "true"}, "", 1},
      {"ShellForks", {"without", "landlock,userns,seccomp", "/bin/sh", "-c", "echo $(echo forked)"}, "forked\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Invocation proc;
    proc.path = WITHOUT_PATH;
    proc.argv = c.argv;
    ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 0) EXPECT_EQ(r.err, "");
    else EXPECT_NE(r.err.find("Operation not permitted"), std::string::npos) << r.err;
  }
}

// An older Landlock: the version call answers N, and a rule set or rule
// that needs what a later ABI brought is refused as such a kernel refuses
// it, while the rest reaches the kernel and is made.
TEST(Without, AnOlderLandlockRefusesWhatItsAbiLacks) {
  if (testsupport::emulated()) GTEST_SKIP() << testsupport::CONFINEMENT_UNDER_EMULATION;
  SKIP_WITHOUT_SECCOMP();
  const int machine_abi = machine::landlock_abi();
  if (machine_abi < 1) GTEST_SKIP() << machine::NO_LANDLOCK;
  if (!machine::seccomp_supervisors()) GTEST_SKIP() << machine::NO_SECCOMP_SUPERVISOR;
  struct Kind {
    const char* kind;
    int abi;             // the first ABI that has it
    const char* refused; // the error before that ABI
  } const kinds[] = {
      {"plain", 1, ""},
      {"truncate", 3, "Invalid argument"},
      {"net", 4, "Argument list too long"},
      {"net-rule", 4, "Argument list too long"},
      {"ioctl", 5, "Invalid argument"},
      {"scoped", 6, "Argument list too long"},
  };
  // A played ABI above the kernel's own would promise what it cannot give.
  for (int abi = 1; abi <= 6 && abi <= machine_abi; ++abi) {
    SCOPED_TRACE(abi);
    Invocation proc;
    proc.path = WITHOUT_PATH;
    proc.argv = {"without", "landlock-abi=" + std::to_string(abi), SYSCALL_PROBE_PATH, "landlock-abi"};
    std::string expected = "landlock-abi: " + std::to_string(abi) + "\n";
    for (const Kind& k : kinds) {
      proc.argv.push_back(std::string("landlock-ruleset=") + k.kind);
      expected += std::string("landlock-ruleset: ") + (abi >= k.abi ? "done" : k.refused) + "\n";
    }
    ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
}

#if defined(__x86_64__)
// The i386 table's numbers name other calls, so the launcher leaves them alone.
TEST(Without, CallsThroughTheI386TableAreLeftAlone) {
  SKIP_WITHOUT_SECCOMP();
  Invocation proc;
  proc.path = WITHOUT_PATH;
  proc.argv = {"without", "landlock,userns,seccomp", SYSCALL_PROBE_PATH, "int80"};
  ProcessResult r = run_process(proc);
  EXPECT_EQ(r.out, "int80: done\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}
#endif

TEST(Without, AnUnknownLayerIsAUsageError) {
  for (const char* layers : {"selinux", "landlock,", "", "landlock-abi=0", "landlock-abi=7", "landlock-abi=3,landlock-abi=4"}) {
    Invocation proc;
    proc.path = WITHOUT_PATH;
    proc.argv = {"without", layers, "/bin/true"};
    ProcessResult r = run_process(proc);
    EXPECT_EQ(r.out, "") << layers;
    EXPECT_EQ(r.err, "usage: without LAYER[,LAYER...] PROGRAM [ARGUMENT]...\n"
                     "LAYER: landlock, userns, seccomp or landlock-abi=N (N from 1 to 6)\n")
        << layers;
    EXPECT_EQ(r.status, 2) << layers;
  }
}

}  // namespace

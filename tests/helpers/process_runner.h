#pragma once

// Runs a built program as a user would, from a shell or a script: real
// argument vector, real environment, real working directory, real pipes,
// and no open descriptors beyond standard input, output and error.

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// One program to run: what it is started with and where its streams go.
struct Invocation {
  std::string path;                // the executable
  std::vector<std::string> argv;   // argv[0] first; empty means {path}
  std::string input;               // bytes written to standard input through a pipe
  // Write the input in pieces of this many bytes, each only after the
  // program has read everything before it (0: all at once).
  std::size_t trickle = 0;
  std::optional<std::string> stdin_path;   // open this file as standard input instead
  std::optional<std::string> stdout_path;  // write standard output to this file instead (e.g. /dev/full)
  bool stdin_closed = false;               // start with descriptor 0 closed
  // Standard input is a pseudo-terminal, the program's controlling terminal,
  // and these bytes are typed into it at once (a 0x04 is Ctrl-D).
  std::optional<std::string> terminal_input;
  bool stdout_closed = false;              // start with descriptor 1 closed
  bool stdout_broken = false;              // a pipe whose reader has already gone
  std::string cwd;                         // working directory; empty: the test's own
  // Environment changes on top of the test's environment; nullopt unsets.
  // The locale is LC_ALL=C, and LANGUAGE, TMP and POSIXLY_CORRECT are
  // unset, unless set here.
  std::map<std::string, std::optional<std::string>> env;
  std::optional<long long> file_size_limit;  // RLIMIT_FSIZE in bytes
};

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or 128 + signal number when killed
  int signal = 0;   // the signal that ended the program, or 0
};

ProcessResult run_process(const Invocation& proc);

// What is typed at a terminal once it has shown cue: the keys of one step
// of a session.
struct TypedStep {
  std::string cue;
  std::string keys;
};

// What a program at a terminal showed there, and how it ended.
struct TerminalRun {
  std::string shown;       // everything written to the terminal
  int status = -1;         // exit status, or 128 + signal number when killed
  std::string missed_cue;  // the cue that never came (the program was killed), or empty
};

// Runs proc on a terminal of its own, its controlling terminal and all three
// standard streams, as an interactive shell is run; proc.input and the
// stream settings are not used. Each step's keys are typed only once the
// terminal has shown the step's cue after the previous step's (a prompt),
// so that the program reads them as a user's typing. A cue still missing
// after a minute in which the program showed nothing ends the program.
TerminalRun run_at_terminal(const Invocation& proc, const std::vector<TypedStep>& steps);

// A program started as a user starts it from PATH: argv[0] is the base name
// of path, then args; cwd is the working directory (empty: the test's own).
Invocation invocation_of(const std::string& path, const std::vector<std::string>& args, const std::string& cwd = "");

// Convenience: path, arguments after argv[0] (argv[0] is the program's base
// name, as a user starting it from PATH would see), standard input bytes.
ProcessResult run(const std::string& path, const std::vector<std::string>& args,
                  const std::string& input = "");

// The command a cross build's tests put in front of a program built for
// the target, which the kernel cannot start itself (qemu-user with the
// target's library root; no binfmt_misc handler is registered); empty in a
// native build, where every program is started as it is.
const std::vector<std::string>& launcher();

// The programs run under an emulator, which cannot give them what lies
// beyond the system calls it translates: Landlock, seccomp filters,
// namespaces.
inline bool emulated() { return !launcher().empty(); }

// True when path is a program built for the target that the kernel cannot
// start itself: an ELF file of the same kind as this test, in a build with
// a launcher.
bool built_for_target(const std::string& path);

// What to execve to start path with argv: the launcher in front, told
// argv[0], when path is built for the target; path and argv as they are
// otherwise.
struct Launch {
  std::string path;
  std::vector<std::string> argv;
};
Launch launched(const std::string& path, const std::vector<std::string>& argv);

// What a shell started by a test should exec to start path: path itself,
// unless it is built for the target; then a script in the build tree that
// puts the launcher in front of it, giving it path as argv[0].
std::string for_shell(const std::string& path);

// Why a test of --confine's layers, or of the launcher that takes them
// away, is skipped in a cross build.
inline constexpr const char* CONFINEMENT_UNDER_EMULATION =
    "Landlock, seccomp filters and namespaces cannot be had by a program run under emulation";

// Why the same tests are skipped where the kernel runs the programs itself
// but the machine's own programs, sh first, are built for another
// architecture (an i386 build on an x86_64 system): a system call filter
// is made for one architecture, and the other's calls pass it untouched
// or end the shell, so nothing a confinement test looks for can hold.
inline constexpr const char* SHELL_OF_ANOTHER_ARCHITECTURE =
    "the machine's sh is built for another architecture than the programs, and a system call filter "
    "holds for one architecture only";

// Why the tests of --confine and of the launcher cannot run here (one of
// the two reasons above), or nullptr where they can.
const char* confinement_out_of_reach();

}  // namespace testsupport

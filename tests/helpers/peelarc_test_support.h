#pragma once

// What the end-to-end tests of peelarc share: the program as a user starts
// it, a program started through sh -c, the archives they feed it, and
// messages made comparable. Each test executable that includes this has
// PEELARC_PATH defined to the built program.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tests/helpers/machine.h"
#include "tests/helpers/process_runner.h"

namespace testsupport {

// peelarc started as a user starts it from PATH, with args, in cwd.
inline Invocation peelarc(const std::vector<std::string>& args, const std::string& cwd) {
  return invocation_of(PEELARC_PATH, args, cwd);
}

// "sh -c command args...": args are the command's $0, $1 and so on; a
// built program among them comes with the launcher in front of it.
inline Invocation through_sh(const std::string& command, const std::vector<std::string>& args,
                             const std::string& cwd) {
  Invocation proc;
  proc.path = "/bin/sh";
  proc.argv = {"sh", "-c", command};
  for (const std::string& arg : args) proc.argv.push_back(for_shell(arg));
  proc.cwd = cwd;
  return proc;
}

// A shell archive that recreates each (name, text) pair, saying "x - name"
// for each, and ends with "exit 0".
inline std::string shell_archive(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string script = "#!/bin/sh\n# a shell archive\n";
  for (const auto& [name, text] : files)
    script += "echo x - " + name + "\ncat > " + name + " << 'END-OF-FILE'\n" + text + "END-OF-FILE\n";
  return script + "exit 0\n";
}

// The spool file's name ends in peelarc's process id (or a number drawn
// after it): each such number becomes NNNNN, so that messages compare
// exactly.
inline std::string with_spool_number_hidden(std::string text) {
  const std::string mark = "/peel.";
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
    const std::size_t digits = at + mark.size();
    std::size_t end = digits;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end - digits >= 5) text.replace(digits, end - digits, "NNNNN");
  }
  return text;
}

// The layers peelarc --confine gets on this machine, less those the
// `without' launcher takes away (without: "landlock", "userns,seccomp"...).
struct ConfineLayers {
  int landlock_abi;  // 0: no Landlock
  bool view;         // user namespaces, and with them the private view
  bool filter;       // the seccomp filter
};

inline ConfineLayers confine_layers(const std::string& without = "") {
  const auto taken = [&](const char* layer) {
    return ("," + without + ",").find(std::string(",") + layer + ",") != std::string::npos;
  };
  return {taken("landlock") ? 0 : machine::landlock_abi(), !taken("userns") && machine::user_namespaces(),
          !taken("seccomp") && machine::seccomp_filters()};
}

// What peelarc --confine warns of before any input with those layers, in
// the order it warns, each line begun with the name it was started by.
inline std::string confine_warnings(const std::string& name, const std::string& without = "") {
  const ConfineLayers layers = confine_layers(without);
  const bool landlock = layers.landlock_abi >= 1, view = layers.view;
  std::vector<const char*> lines;
  if (!landlock && !view) {
    lines.push_back("This system cannot keep the shell from writing outside the unpack directory");
    lines.push_back("This system cannot keep the shell from reading files outside the system directories");
  }
  if (!landlock && view) lines.push_back("This system cannot keep the shell from reading the files of /etc that others may not read");
  if (landlock && layers.landlock_abi < 3 && !view) lines.push_back("This system cannot keep the shell from truncating files");
  if (!view) {
    lines.push_back("Without user namespaces the shell can change the mode, owner, times and extended attributes of files "
                    "outside the unpack directory");
    lines.push_back("Without user namespaces the shell gets no private /tmp: /tmp is closed to it, and TMP and TMPDIR name "
                    "a private directory instead");
  }
  if (!layers.filter) {
    lines.push_back("This system cannot keep the shell from opening sockets");
    lines.push_back("This system cannot filter the shell's system calls: io_uring, bpf, keyrings, perf_event_open, "
                    "userfaultfd, ptrace and mount stay open to it");
  }
  if (layers.landlock_abi < 6 && !view) lines.push_back("This system cannot keep the shell from signalling other processes");
  std::string text;
  for (const char* line : lines) text += name + ": " + line + "\n";
  return text;
}

}  // namespace testsupport

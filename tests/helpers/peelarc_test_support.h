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
  int landlock_abi;       // 0: no Landlock
  bool view;              // user namespaces, and with them the private view
  bool filter;            // the seccomp filter
  bool processes_capped;  // an ordinary user's processes always are; root's only by its pid namespace
};

inline ConfineLayers confine_layers(const std::string& without = "", bool as_root = machine::root()) {
  const auto taken = [&](const char* layer) {
    return ("," + without + ",").find(std::string(",") + layer + ",") != std::string::npos;
  };
  const bool view = !taken("userns") && machine::user_namespaces();
  return {taken("landlock") ? 0 : machine::landlock_abi(), view, !taken("seccomp") && machine::seccomp_filters(),
          !as_root || (view && machine::pid_namespaces_cap_pids())};
}

// What peelarc --confine warns of before any input with those layers, in
// the order it warns, each line begun with the name it was started by:
// what is lost, then what would give back each missing layer those
// warnings name. as_root: peelarc runs as root.
inline std::string confine_warnings(const std::string& name, const std::string& without = "",
                                    bool as_root = machine::root()) {
  const ConfineLayers layers = confine_layers(without, as_root);
  const bool landlock = layers.landlock_abi >= 1, view = layers.view, filter = layers.filter;
  const std::string prefix = "Confinement incomplete: ";
  std::vector<std::string> lines;
  bool by_landlock = false, by_newer_landlock = false, by_userns = false, by_filter = false;
  if (!landlock && !view) {
    lines.push_back("the shell can write outside the unpack directory; Landlock or user namespaces would keep it in");
    lines.push_back("the shell can read your files outside the system directories; Landlock or user namespaces would "
                    "keep them from it");
    by_landlock = by_userns = true;
  }
  if (landlock && layers.landlock_abi < 3 && !view) {
    lines.push_back("the shell can truncate files outside the unpack directory; Landlock of ABI 3 or user namespaces "
                    "would stop it");
    by_newer_landlock = by_userns = true;
  }
  if (!view) {
    lines.push_back("the shell can change the mode, owner, times and extended attributes of files outside the unpack "
                    "directory; user namespaces would stop it");
    lines.push_back("the shell gets no /tmp of its own (/tmp is closed to it, and TMP and TMPDIR name a private "
                    "directory instead); user namespaces would give it one");
    by_userns = true;
  }
  if (!filter) {
    lines.push_back("the shell can open sockets; a system call filter would stop it");
    lines.push_back("io_uring, bpf, keyrings, perf_event_open, userfaultfd, ptrace and mount stay open to the shell; a "
                    "system call filter would close them");
    by_filter = true;
  }
  if (layers.landlock_abi < 6 && !view) {
    lines.push_back("the shell can signal other processes; Landlock of ABI 6 or user namespaces would stop it");
    by_newer_landlock = by_userns = true;
  }
  if (!view && !filter) {
    lines.push_back("the shell can reach other processes' System V shared memory, semaphores and message queues; user "
                    "namespaces or a system call filter would stop it");
    lines.push_back("the shell can change the priority, scheduling, processors and limits of your other processes; user "
                    "namespaces or a system call filter would stop it");
    by_userns = by_filter = true;
  }
  if (!layers.processes_capped) {
    lines.push_back("as root, the number of processes the shell runs is not capped; user namespaces on Linux 6.14 or "
                    "later would cap it");
    by_userns = true;
  }
  if (by_landlock && !landlock)
    lines.push_back("this kernel gives no Landlock; Linux 5.13 or later has it, with landlock among the security "
                    "modules of its lsm= boot parameter");
  if (by_newer_landlock && landlock && layers.landlock_abi < 6)
    lines.push_back("this kernel's Landlock lacks later parts; Linux 6.12 or later has ABI 6");
  if (by_userns && !view)
    lines.push_back("this system gives you no user namespaces; `sysctl -w kernel.unprivileged_userns_clone=1' (Debian), "
                    "`sysctl -w kernel.apparmor_restrict_unprivileged_userns=0' (Ubuntu) or a user.max_user_namespaces "
                    "above 0 turns them on");
  if (by_filter && !filter)
    lines.push_back("this kernel loads no seccomp filter; a kernel built with CONFIG_SECCOMP_FILTER does");
  std::string text;
  for (const std::string& line : lines) text += name + ": " + prefix + line + "\n";
  return text;
}

}  // namespace testsupport

#pragma once

// What the end-to-end tests of peelarc share: the program as a user starts
// it, a program started through sh -c, the archives they feed it, and
// messages made comparable. Each test executable that includes this has
// PEELARC_PATH defined to the built program.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tests/process_runner.h"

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

}  // namespace testsupport

// The command line of every archive's shell.
#include "unpacker/sh_command.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace peelarc {

bool find_sh(char* path) {
  const char* directories = std::getenv("PATH");
  if (directories == nullptr) return false;
  for (const char* entry = directories;; ++entry) {
    const char* colon = std::strchr(entry, ':');
    const char* const end = colon != nullptr ? colon : entry + std::strlen(entry);
    const std::size_t length = static_cast<std::size_t>(end - entry);
    // An empty entry is the working directory.
    if (length == 0 || entry[0] != '/') return false;
    if (length + sizeof "/sh" <= PATH_MAX) {
      std::memcpy(path, entry, length);
      std::memcpy(path + length, "/sh", sizeof "/sh");
      struct stat status;
      if (::stat(path, &status) == 0 && S_ISREG(status.st_mode) && ::access(path, X_OK) == 0) return true;
    }
    if (*end == '\0') return false;
    entry = end;
  }
}

void exec_sh(bool overwrite, const char* found) {
  // execvp takes its words as char*, which string literals are not.
  char sh[] = "sh", s[] = "-s", dash[] = "-", c[] = "-c";
  char* plain_argv[] = {sh, nullptr};
  char* overwrite_argv[] = {sh, s, dash, c, nullptr};
  char** const argv = overwrite ? overwrite_argv : plain_argv;
  // Each directory before sh's would cost the shell's process a failed
  // exec, for every archive (bench/README.md, the tiny archives' row).
  if (found != nullptr) ::execv(found, argv);
  ::execvp("sh", argv);
}

}  // namespace peelarc

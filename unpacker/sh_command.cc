// The command line of every archive's shell.
#include "unpacker/sh_command.h"

#include <unistd.h>

namespace peelarc {

void exec_sh(bool overwrite) {
  // execvp takes its words as char*, which string literals are not.
  char sh[] = "sh", s[] = "-s", dash[] = "-", c[] = "-c";
  char* plain_argv[] = {sh, nullptr};
  char* overwrite_argv[] = {sh, s, dash, c, nullptr};
  ::execvp("sh", overwrite ? overwrite_argv : plain_argv);
}

}  // namespace peelarc

#pragma once

// What a confined shell's process gives up that needs no kernel layer of
// its own: capabilities, descriptors beyond the standard three, and every
// environment variable that is not about the user, the terminal or the
// locale.

namespace peelarc {

// Empties every capability set (bounding, permitted, effective,
// inheritable, ambient) and locks the securebits so that running a program
// as uid 0 grants none again. A process without capabilities has nothing to
// drop and only its empty sets are set. Gives false with errno on failure.
bool drop_all_capabilities();

// Closes every descriptor from first on.
void close_descriptors_from(int first);

// A new environment for the shell (allocated once; never freed): PATH,
// HOME, USER, LOGNAME, SHELL, TERM, TZ, LANG and LC_* as in env, then
// TMP and TMPDIR both set to temp_dir.
char** shell_environment(char* const* env, const char* temp_dir);

// Whether name=value is a variable the shell keeps.
bool kept_variable(const char* entry);

}  // namespace peelarc

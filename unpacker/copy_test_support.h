#pragma once

// What the unit tests of the copy, the listing and the escaping share:
// output collected in memory, and the settings of a run with or without a
// split string.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "unpacker/program.h"

namespace peelarc {

// Bytes written to stream, collected in memory.
struct Captured {
  char* data = nullptr;
  std::size_t size = 0;
  std::FILE* stream = ::open_memstream(&data, &size);
  std::string text() {
    std::fflush(stream);
    return std::string(data, size);
  }
  ~Captured() {
    std::fclose(stream);
    std::free(data);
  }
};

// The settings "-E split_string" leaves, or those of a run without -e or
// -E (whole mode) when split_string is null.
inline ProgramSettings split_settings(const char* split_string) {
  ProgramSettings settings;
  if (split_string != nullptr) {
    settings.split_mode = 1;
    settings.split_string = split_string;
    settings.split_length = std::strlen(split_string);
  }
  return settings;
}

}  // namespace peelarc

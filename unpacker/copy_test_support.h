#pragma once

// What the hand-off's unit tests share: output collected in memory, and
// the split settings as the command line would leave them.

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

// Split mode at split_string, or whole mode when it is null.
inline void set_split(const char* split_string) {
  settings.split_mode = split_string != nullptr;
  settings.split_string = split_string ? split_string : "exit 0";
  settings.split_length = std::strlen(settings.split_string);
}

}  // namespace peelarc

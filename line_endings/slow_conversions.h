#pragma once

// The two conversions one byte at a time, as tests hold the programs to them.

#include <string>

namespace line_endings {

inline std::string strip_slowly(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

inline std::string plus_slowly(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace line_endings

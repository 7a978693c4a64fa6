// The cut-line matcher over arbitrary text and pattern, held to a
// straightforward table of which prefixes match which.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_support.h"
#include "unpacker/start_detector.h"

namespace {

// Longest pattern tried: the real patterns are a dozen bytes, and the
// table below grows with text times pattern.
constexpr std::size_t MAX_PATTERN = 64;

// matches[j]: the text so far matches pattern[0, j).
bool matches_by_table(const std::string& text, const std::string& pattern) {
  std::vector<char> matches(pattern.size() + 1, 0), next(pattern.size() + 1, 0);
  matches[0] = 1;
  for (std::size_t j = 1; j <= pattern.size(); ++j) matches[j] = matches[j - 1] && pattern[j - 1] == '*';
  for (char c : text) {
    next[0] = 0;
    for (std::size_t j = 1; j <= pattern.size(); ++j) {
      const char p = pattern[j - 1];
      next[j] = p == '*' ? (next[j - 1] || matches[j]) : (matches[j - 1] && p == c);
    }
    matches.swap(next);
  }
  return matches[pattern.size()] != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Pattern first, up to the first NUL; the text is the rest, up to its own NUL.
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::size_t pattern_length = strnlen(bytes, size);
  if (pattern_length > MAX_PATTERN) return 0;
  const std::string pattern(bytes, pattern_length);
  const std::size_t text_begin = pattern_length < size ? pattern_length + 1 : size;
  const std::string text(bytes + text_begin, strnlen(bytes + text_begin, size - text_begin));

  FUZZ_CHECK(peelarc::wildcard_line_match(text.c_str(), pattern.c_str()) == matches_by_table(text, pattern));
  return 0;
}

#pragma once

// The encodings uudecode reads: the classic one, where a line begins with
// its byte count and every four characters stand for three bytes, and
// base64, which "begin-base64" heads. One line at a time, so a member of
// any size is decoded through a fixed buffer.

#include <cstddef>

namespace peelarc::noshell {

// The most bytes one line of either encoding gives.
inline constexpr std::size_t MOST_DECODED_LINE = 96;

// Decodes a uuencoded line (without its line feed; a carriage return and
// trailing blanks a mailer left are forgiven, missing characters count as
// zero) into out. Gives the byte count, 0 for the empty line before "end",
// or -1 for a line that is not uuencoded.
int decode_uu_line(const char* line, std::size_t size, unsigned char out[MOST_DECODED_LINE]);

// The state base64 carries from line to line: bits not yet a whole byte.
struct Base64State {
  unsigned bits = 0;
  int held = 0;      // bits in bits
  bool ended = false;  // padding was met
};

// Decodes a line of base64 into out. Gives the byte count, or -1 for a
// line that is not base64 (or data after the padding).
int decode_base64_line(Base64State& state, const char* line, std::size_t size, unsigned char out[MOST_DECODED_LINE]);

}  // namespace peelarc::noshell

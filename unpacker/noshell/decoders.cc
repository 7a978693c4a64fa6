// uuencoded and base64 lines to bytes.
#include "unpacker/noshell/decoders.h"

namespace peelarc::noshell {
namespace {

// A uuencoded character's six bits; ` stands for zero as a blank does.
int uu_value(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte < 0x20 || byte > 0x60) return -1;
  return (byte - 0x20) & 0x3f;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

int decode_uu_line(const char* line, std::size_t size, unsigned char out[MOST_DECODED_LINE]) {
  while (size > 0 && line[size - 1] == '\r') --size;
  if (size == 0) return -1;
  const int count = uu_value(line[0]);
  if (count < 0) return -1;
  // Four characters for every three bytes; blanks a mailer dropped at the end read as zero.
  const std::size_t needed = 1 + (static_cast<std::size_t>(count) + 2) / 3 * 4;
  int produced = 0;
  for (std::size_t group = 1; produced < count; group += 4) {
    int value[4];
    for (int i = 0; i < 4; ++i) {
      const std::size_t at = group + static_cast<std::size_t>(i);
      value[i] = at < size ? uu_value(line[at]) : 0;
      if (value[i] < 0) return -1;
    }
    const unsigned char bytes[3] = {static_cast<unsigned char>(value[0] << 2 | value[1] >> 4),
                                    static_cast<unsigned char>(value[1] << 4 | value[2] >> 2),
                                    static_cast<unsigned char>(value[2] << 6 | value[3])};
    for (int i = 0; i < 3 && produced < count; ++i) out[produced++] = bytes[i];
  }
  // Characters beyond what the count needs are a checksum some encoders add, or padding.
  for (std::size_t at = needed; at < size; ++at)
    if (uu_value(line[at]) < 0) return -1;
  return produced;
}

int decode_base64_line(Base64State& state, const char* line, std::size_t size, unsigned char out[MOST_DECODED_LINE]) {
  while (size > 0 && (line[size - 1] == '\r' || line[size - 1] == ' ')) --size;
  int produced = 0;
  for (std::size_t at = 0; at < size; ++at) {
    if (line[at] == '=') {
      state.ended = true;
      continue;
    }
    const int value = base64_value(line[at]);
    if (value < 0 || state.ended || produced >= static_cast<int>(MOST_DECODED_LINE)) return -1;
    state.bits = (state.bits << 6 | static_cast<unsigned>(value)) & 0xffffff;
    state.held += 6;
    if (state.held >= 8) {
      state.held -= 8;
      out[produced++] = static_cast<unsigned char>(state.bits >> state.held);
    }
  }
  return produced;
}

}  // namespace peelarc::noshell

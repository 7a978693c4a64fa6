// Finding the gzip member signature in a block of bytes with memchr.
#include "payload_finder/signature_scan.h"

#include <cstring>

namespace gzfind {

std::optional<std::size_t> find_member_signature(std::span<const unsigned char> bytes) {
  if (bytes.size() < sizeof MEMBER_SIGNATURE) return std::nullopt;
  const unsigned char* const begin = bytes.data();
  // A signature can start no later than three bytes before the end.
  const unsigned char* const last_start = begin + (bytes.size() - sizeof MEMBER_SIGNATURE);
  const unsigned char* p = begin;
  while (p <= last_start) {
    const auto reach = static_cast<std::size_t>(last_start - p) + 1;
    const void* hit = std::memchr(p, MEMBER_SIGNATURE[0], reach);
    if (hit == nullptr) return std::nullopt;
    p = static_cast<const unsigned char*>(hit);
    if (p[1] == MEMBER_SIGNATURE[1] && p[2] == MEMBER_SIGNATURE[2]) return static_cast<std::size_t>(p - begin);
    ++p;  // overlapping starts count: 1F 1F 8B 08 matches at the second byte
  }
  return std::nullopt;
}

}  // namespace gzfind

#pragma once

// The gzip member signature and the search for it in a block of bytes.

#include <cstddef>
#include <optional>
#include <span>

namespace gzfind {

// The first three bytes of a gzip member: ID1, ID2 and CM (8, deflate).
constexpr unsigned char MEMBER_SIGNATURE[3] = {0x1F, 0x8B, 0x08};

// The lowest position in bytes where the whole member signature lies, or
// nullopt when it lies nowhere in them.
std::optional<std::size_t> find_member_signature(std::span<const unsigned char> bytes);

}  // namespace gzfind

#pragma once

// The checksums archives check their members with: MD5 (RFC 1321), as
// md5sum prints it, and the two 16-bit sums of sum(1), BSD's (the default,
// -r) and System V's (-s). Each is fed in pieces and gives the same for
// any split of the same bytes.

#include <cstddef>
#include <cstdint>

namespace peelarc::noshell {

struct Md5 {
  std::uint32_t state[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};
  std::uint64_t length = 0;        // bytes fed
  unsigned char block[64] = {};    // bytes of the block being filled
};

// Feeds size bytes.
void md5_update(Md5& md5, const void* bytes, std::size_t size);

// Writes the digest as 32 lower-case hexadecimal digits and a NUL into hex.
void md5_finish(Md5& md5, char hex[33]);

// BSD's rotating sum: the checksum and the 1024-byte blocks it covers.
struct BsdSum {
  unsigned checksum = 0;
  std::uint64_t length = 0;
};
void bsd_sum_update(BsdSum& sum, const void* bytes, std::size_t size);

// System V's sum of bytes folded to 16 bits; blocks of 512 bytes.
struct SysvSum {
  std::uint64_t total = 0;
  std::uint64_t length = 0;
};
void sysv_sum_update(SysvSum& sum, const void* bytes, std::size_t size);
unsigned sysv_sum_checksum(const SysvSum& sum);

}  // namespace peelarc::noshell

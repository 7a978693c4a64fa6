// MD5 and the two sums of sum(1), written from their published definitions.
#include "unpacker/noshell/checksums.h"

#include <cstring>

namespace peelarc::noshell {
namespace {

// The per-round shifts and the sines of RFC 1321, section 3.4.
constexpr unsigned SHIFTS[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                                 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                                 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                                 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};
constexpr std::uint32_t SINES[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// count must lie in 1 to 31, as a shift by 32 is undefined; SHIFTS holds 4 to 23.
std::uint32_t rotate_left(std::uint32_t value, unsigned count) { return (value << count) | (value >> (32 - count)); }

// One 64-byte block; its words are little-endian whatever the host's order.
void md5_block(std::uint32_t state[4], const unsigned char* block) {
  std::uint32_t word[16];
  for (int i = 0; i < 16; ++i)
    word[i] = static_cast<std::uint32_t>(block[4 * i]) | static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
              static_cast<std::uint32_t>(block[4 * i + 2]) << 16 | static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  // Four groups of 16 rounds, each with its own mixing function f and its own order g of the
  // block's words: round 16 takes word 81 % 16 = 1, round 17 word 6, round 32 word 101 % 16 = 5.
  for (unsigned i = 0; i < 64; ++i) {
    std::uint32_t f;
    unsigned g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    // Worked out before the registers move along, since it needs the old a.
    const std::uint32_t rotated = rotate_left(a + f + SINES[i] + word[g], SHIFTS[i]);
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

// length % 64 is the number of bytes waiting in block, so it is read before length grows. Feeding
// 70 bytes to a fresh Md5 runs one block and leaves 6 held for the next call.
void md5_update(Md5& md5, const void* bytes, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::size_t held = static_cast<std::size_t>(md5.length % 64);
  md5.length += size;
  while (size > 0) {
    const std::size_t taken = size < 64 - held ? size : 64 - held;
    std::memcpy(md5.block + held, in, taken);
    held += taken;
    in += taken;
    size -= taken;
    if (held == 64) {
      md5_block(md5.state, md5.block);
      held = 0;
    }
  }
}

// Ends the digest: the padding goes through md5_update and changes length and state, so the same
// md5 cannot be fed or finished again.
void md5_finish(Md5& md5, char hex[33]) {
  // Taken first, because feeding the padding adds to length.
  const std::uint64_t bits = md5.length * 8;
  unsigned char pad[72] = {0x80};
  const std::size_t held = static_cast<std::size_t>(md5.length % 64);
  // Fills up to byte 56 of a block, leaving 8 for the bit count: with 3 bytes held it is 53, with
  // 60 held it is 60 and runs into a second block. It is at least 1, so the 0x80 always goes in,
  // and at most 64, so 72 bytes are enough for pad.
  const std::size_t pad_size = held < 56 ? 56 - held : 120 - held;
  for (int i = 0; i < 8; ++i) pad[pad_size + i] = static_cast<unsigned char>(bits >> (8 * i));
  md5_update(md5, pad, pad_size + 8);
  static const char DIGITS[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    const auto byte = static_cast<unsigned>(md5.state[i / 4] >> (8 * (i % 4))) & 0xff;
    hex[2 * i] = DIGITS[byte >> 4];
    hex[2 * i + 1] = DIGITS[byte & 15];
  }
  hex[32] = '\0';
}

void bsd_sum_update(BsdSum& sum, const void* bytes, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  unsigned checksum = sum.checksum;
  for (std::size_t i = 0; i < size; ++i) {
    // Rotates the 16 bits right by one before each byte is added: 'h' gives 104, which turns to
    // 52, and 'e' makes it 153.
    checksum = (checksum >> 1) + ((checksum & 1) << 15);
    checksum = (checksum + in[i]) & 0xffff;
  }
  sum.checksum = checksum;
  sum.length += size;
}

void sysv_sum_update(SysvSum& sum, const void* bytes, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  std::uint64_t total = sum.total;
  for (std::size_t i = 0; i < size; ++i) total += in[i];
  sum.total = total;
  sum.length += size;
}

unsigned sysv_sum_checksum(const SysvSum& sum) {
  const std::uint64_t low = sum.total & 0xffffffffu;
  // The first fold can give up to 0x1fffe, so the carry is folded in a second time.
  const std::uint64_t folded = (low & 0xffff) + (low >> 16);
  return static_cast<unsigned>((folded & 0xffff) + (folded >> 16));
}

}  // namespace peelarc::noshell

#pragma once

// What the kernels of several files share (line_endings/kernels.h): the
// loops a byte at a time that take the tails and the groups a vector
// kernel cannot, and the lookup tables of the byte shuffles that SSSE3
// and Advanced SIMD kernels alike are built on. Each kernel file has its
// own copy of what it uses: the tables are constants, and the functions
// are internal to each file, as they were when they lay beside the
// kernels; inline definitions shared between files lead g++ to inline
// and lay out the SSSE3 and AVX2 kernels differently.

#include <cstddef>
#include <cstring>

namespace line_endings {

constexpr char CR = '\r';
constexpr char LF = '\n';

// crstrip's parts.

namespace {

// Where the first CR of data[0, size) stands, or its end: the bytes before
// it stay where they are, and memchr passes over them faster than any
// kernel that must move every byte after a CR.
inline char* first_cr(char* data, std::size_t size) {
  if (size == 0) return data;  // data may then be null, which memchr must not see
  char* cr = static_cast<char*>(std::memchr(data, CR, size));
  return cr != nullptr ? cr : data + size;
}

// Copies from[0, size) to to, leaving out CRs; to may equal from or lie
// before it. Used for the last few bytes and for groups with several CRs.
inline std::size_t strip_bytes(const char* from, std::size_t size, char* to) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = from[i];
    to[kept] = c;
    kept += c != CR;
  }
  return kept;
}

}  // namespace

// For each mask of the CRs among eight bytes: the positions of the bytes
// that stay, in order (0x80, which a byte shuffle turns into 0, after
// them), and how many stay.
struct PackTable {
  unsigned char index[256][8];
  unsigned char kept[256];
};

constexpr PackTable make_pack_table() {
  PackTable table{};
  for (unsigned crs = 0; crs < 256; ++crs) {
    unsigned kept = 0;
    for (unsigned i = 0; i < 8; ++i)
      if ((crs >> i & 1) == 0) table.index[crs][kept++] = static_cast<unsigned char>(i);
    table.kept[crs] = static_cast<unsigned char>(kept);
    while (kept < 8) table.index[crs][kept++] = 0x80;
  }
  return table;
}

alignas(64) constexpr PackTable PACK = make_pack_table();

// crplus's parts.

namespace {

// One byte at a time: the whole conversion on processors without the
// vector kernels, else the last few bytes and the groups they cannot take.
inline std::size_t plus_bytes(const char* in, std::size_t size, char* out) {
  char* to = out;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = in[i];
    if (c == CR) continue;
    if (c == LF) *to++ = CR;
    *to++ = c;
  }
  return static_cast<std::size_t>(to - out);
}

// True when the CR and LF masks of a group of sixteen show whole CR LF
// pairs and nothing else, so that the group comes out as it went in: the
// common case when the input is CR-LF text already. A CR in the group's
// last byte has its LF in the next group, so it is no pair here.
inline bool only_crlf_pairs(unsigned crs, unsigned lfs) {
  return crs != 0 && ((crs << 1) & 0xffff) == lfs && (crs & 0x8000) == 0;
}

}  // namespace

// For each mask of the LFs among eight bytes: where each of the sixteen
// output bytes comes from (0x80, which a byte shuffle turns into 0, for
// the CR put in before each LF and for the unused end), the CRs to lay
// into those places, and how many bytes the eight become.
struct SpreadTable {
  unsigned char index[256][16];
  unsigned char crs[256][16];
  unsigned char made[256];
};

constexpr SpreadTable make_spread_table() {
  SpreadTable table{};
  for (unsigned lfs = 0; lfs < 256; ++lfs) {
    unsigned made = 0;
    for (unsigned i = 0; i < 8; ++i) {
      if ((lfs >> i & 1) != 0) {
        table.index[lfs][made] = 0x80;
        table.crs[lfs][made++] = CR;
      }
      table.index[lfs][made++] = static_cast<unsigned char>(i);
    }
    table.made[lfs] = static_cast<unsigned char>(made);
    while (made < 16) table.index[lfs][made++] = 0x80;
  }
  return table;
}

alignas(64) constexpr SpreadTable SPREAD = make_spread_table();

}  // namespace line_endings

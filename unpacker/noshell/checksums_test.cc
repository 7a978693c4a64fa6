/*
 * Checks the sums against known results: MD5 over standard vectors in several piece sizes, which
 * must all give one digest, and the two 16-bit sums over one short text, with a larger input for
 * System V's carries. md5_of does the feeding for MD5, and builds a new Md5 for each run since
 * finishing uses one up.
 */
#include "unpacker/noshell/checksums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace peelarc::noshell {
namespace {

std::string md5_of(const std::string& bytes, std::size_t piece) {
  Md5 md5;
  // Empty input feeds nothing, so its digest comes from the padding alone.
  for (std::size_t at = 0; at < bytes.size(); at += piece)
    md5_update(md5, bytes.data() + at, std::min(piece, bytes.size() - at));
  char hex[33];
  md5_finish(md5, hex);
  return hex;
}

// RFC 1321's test suite, fed whole and in pieces that cross its blocks.
TEST(Md5, GivesTheDigestsOfRfc1321) {
  struct Case {
    std::string bytes;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    // 1000 stands for the whole input at once: it is replaced by one more than the size, which is
    // never zero.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1000}})
      EXPECT_EQ(md5_of(c.bytes, piece == 1000 ? c.bytes.size() + 1 : piece), c.digest);
  }
}

// The sums that sum(1) of GNU coreutils prints for the same bytes.
TEST(Sums, GiveWhatSumPrints) {
  const std::string text = "hello\nworld\n";
  BsdSum bsd;
  SysvSum sysv;
  // Split inside the text, so the rotation must carry on from the first call's checksum.
  bsd_sum_update(bsd, text.data(), 5);
  bsd_sum_update(bsd, text.data() + 5, text.size() - 5);
  sysv_sum_update(sysv, text.data(), text.size());
  EXPECT_EQ(bsd.checksum, 46769u);
  EXPECT_EQ(bsd.length, text.size());
  EXPECT_EQ(sysv_sum_checksum(sysv), 1104u);
  // A sum past 16 bits folds its carries back in.
  SysvSum big;
  // The bytes add up to 25500000, which folds to 6496 + 389 = 6885.
  const std::string ff(100000, '\xff');
  sysv_sum_update(big, ff.data(), ff.size());
  const unsigned long long total = 255ull * 100000;
  const unsigned long long folded = (total & 0xffff) + (total >> 16);
  EXPECT_EQ(sysv_sum_checksum(big), (folded & 0xffff) + (folded >> 16));
}

}  // namespace
}  // namespace peelarc::noshell

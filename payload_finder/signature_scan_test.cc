#include "payload_finder/signature_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::optional<std::size_t> scan(const std::string& bytes) {
  return gzfind::find_member_signature(
      {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
}

TEST(FindMemberSignature, FindsTheLowestWholeOccurrence) {
  const std::string sig = "\x1f\x8b\x08";
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::size_t> offset;
  } cases[] = {
      {"empty", "", std::nullopt},
      {"one byte", "\x1f", std::nullopt},
      {"two bytes of the signature", "\x1f\x8b", std::nullopt},
      {"signature alone", sig, 0},
      {"plain gzip header", sig + std::string("\x00\x00\x00\x00\x00\x00\x03", 7), 0},
      {"in the last three bytes", "abcdefg" + sig, 7},
      {"ends with two bytes of it", "abcdefg\x1f\x8b", std::nullopt},
      {"other method byte", "\x1f\x8b\x09xyz", std::nullopt},
      {"other method byte, then the signature", "\x1f\x8b\x09" + sig, 3},
      {"second byte wrong", "\x1f\x8c\x08", std::nullopt},
      {"overlapping first byte", "\x1f" + sig, 1},
      {"restart inside a near miss", "\x1f\x8b\x1f\x8b\x08", 2},
      {"two occurrences", "xx" + sig + "yyyy" + sig, 2},
      {"zero bytes before it", std::string(5, '\0') + sig, 5},
      {"many first bytes", std::string(1000, '\x1f') + "\x8b\x08", 999},
  };
  for (const auto& c : cases) EXPECT_EQ(scan(c.bytes), c.offset) << c.name;
}

// The answer depends on the order of bytes in memory alone: a scan that
// compared whole words in the host's order would find the signature read
// backwards (08 8B 1F) or miss it where it straddles two words. Every
// start within two 16-byte groups, after a lead of such decoys, in a
// buffer that ends right after it or a few bytes later, so that the
// sanitizers see a read past the end.
TEST(FindMemberSignature, FindsTheSignatureAtEveryOffsetWithinAWordInMemoryOrder) {
  const std::string decoys = "\x08\x8b\x1f\x8b\x1f\x1f\x08\x8b\x08\x1f\x8b\x09\x8b\x08\x1f\x00";
  for (std::size_t offset = 0; offset < 32; ++offset) {
    for (std::size_t after : {0u, 1u, 5u}) {
      std::string lead;
      while (lead.size() < offset) lead += decoys;
      lead.resize(offset);
      const std::string text = lead + "\x1f\x8b\x08" + std::string(after, '\x1f');
      const std::vector<unsigned char> bytes(text.begin(), text.end());
      EXPECT_EQ(gzfind::find_member_signature(bytes), offset) << "offset " << offset << ", " << after << " after";
      // The lead alone holds the signature's bytes in other orders only.
      const std::vector<unsigned char> lead_only(lead.begin(), lead.end());
      EXPECT_EQ(gzfind::find_member_signature(lead_only), std::nullopt) << "lead of " << offset;
    }
  }
}

TEST(FindMemberSignature, LooksNoFurtherThanTheBytesGiven) {
  const std::string bytes = "abc\x1f\x8b\x08";
  for (std::size_t size = 0; size < bytes.size(); ++size)
    EXPECT_EQ(gzfind::find_member_signature(
                  {reinterpret_cast<const unsigned char*>(bytes.data()), size}),
              std::nullopt)
        << "first " << size << " bytes";
}

}  // namespace

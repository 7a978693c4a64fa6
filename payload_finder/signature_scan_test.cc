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

TEST(FindMemberSignature, LooksNoFurtherThanTheBytesGiven) {
  const std::string bytes = "abc\x1f\x8b\x08";
  for (std::size_t size = 0; size < bytes.size(); ++size)
    EXPECT_EQ(gzfind::find_member_signature(
                  {reinterpret_cast<const unsigned char*>(bytes.data()), size}),
              std::nullopt)
        << "first " << size << " bytes";
}

}  // namespace

/*
 * Holds the two line decoders to known text and to an encoder of the tests' own. uu_line builds a
 * uuencoded line, and decoded_uu folds a refusal into the string <bad>, so that good and bad lines
 * compare alike. The base64 test calls its decoder directly, because one Base64State has to live
 * through the successive lines of a stream.
 */
#include "unpacker/noshell/decoders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace peelarc::noshell {
namespace {

// The tests' own uuencoding of one line of up to 45 bytes.
std::string uu_line(const std::string& bytes) {
  std::string line(1, static_cast<char>(0x20 + bytes.size()));
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Bytes past the end read as zero, so the last group still has four characters. "Cat" comes
    // out whole as #0V%T.
    const auto at = [&](std::size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
    const unsigned group[4] = {at(i) >> 2, (at(i) & 3) << 4 | at(i + 1) >> 4, (at(i + 1) & 15) << 2 | at(i + 2) >> 6,
                               at(i + 2) & 63};
    for (unsigned value : group) line += value == 0 ? '`' : static_cast<char>(0x20 + value);
  }
  return line;
}

std::string decoded_uu(const std::string& line) {
  unsigned char out[MOST_DECODED_LINE];
  const int size = decode_uu_line(line.data(), line.size(), out);
  return size < 0 ? "<bad>" : std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(size));
}

TEST(UudecodeLine, UndoesTheEncodingForEveryLineLength) {
  // The seed is fixed, so a failing length fails again with the same bytes.
  std::mt19937 random(7);
  for (std::size_t size = 0; size <= 45; ++size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(random() & 0xff);
    SCOPED_TRACE(size);
    EXPECT_EQ(decoded_uu(uu_line(bytes)), bytes);
  }
}

TEST(UudecodeLine, ForgivesWhatMailersDidAndRefusesWhatIsNotEncoded) {
  const std::string line = uu_line("Cat");
  EXPECT_EQ(decoded_uu(line + "\r"), "Cat");
  // Trailing zeros, written as blanks by old encoders, were dropped by a mailer.
  EXPECT_EQ(decoded_uu("#80"), std::string("a\0\0", 3));
  // Both characters give a count of zero, which is an empty line and no refusal; a line with no
  // count character at all is refused.
  EXPECT_EQ(decoded_uu("`"), "");
  EXPECT_EQ(decoded_uu(" "), "");
  EXPECT_EQ(decoded_uu(""), "<bad>");
  EXPECT_EQ(decoded_uu("#abc\x7f"), "<bad>");
  EXPECT_EQ(decoded_uu("#a~cd"), "<bad>");
}

TEST(Base64Line, DecodesAcrossLinesAndStopsAfterPadding) {
  Base64State state;
  unsigned char out[MOST_DECODED_LINE];
  std::string decoded;
  for (const char* line : {"aGVsbG8s", "IHdvcmxk", "Cg=="}) {
    const int size = decode_base64_line(state, line, std::strlen(line), out);
    ASSERT_GE(size, 0) << line;
    decoded.append(reinterpret_cast<char*>(out), static_cast<std::size_t>(size));
  }
  EXPECT_EQ(decoded, "hello, world\n");
  // The padding in Cg== set ended in this state, so even well-formed characters are refused from
  // then on.
  EXPECT_EQ(decode_base64_line(state, "QQ", 2, out), -1);
  Base64State fresh;
  EXPECT_EQ(decode_base64_line(fresh, "a*b", 3, out), -1);
  // Bits carried across a line break.
  Base64State split;
  std::string joined;
  // Three characters are 18 bits: h, e and two bits held, which the next line's s completes to an
  // l.
  for (const char* line : {"aGV", "sbG8="}) {
    const int size = decode_base64_line(split, line, std::strlen(line), out);
    ASSERT_GE(size, 0);
    joined.append(reinterpret_cast<char*>(out), static_cast<std::size_t>(size));
  }
  EXPECT_EQ(joined, "hello");
}

}  // namespace
}  // namespace peelarc::noshell

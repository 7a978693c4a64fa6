/*
 * Checks the glyph lookup in two ways: against a list of expected rows written as hex text, and
 * against rules on borders, high codes and small letters. decoded_row asks glyph_pixel for the
 * seven inner dots of a row and packs them back into a byte, and decoded_rows joins seven such
 * bytes into the list's text form. A comparison therefore covers the table bytes and the lookup's
 * bit arithmetic together. The tests share only constant data, so their order does not matter.
 */
#include "big_banner/font.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using glyphwall::glyph_pixel;

// The rows every inked glyph must decode to, as typed from the font sheet.
struct ExpectedGlyph {
  // Indexes a 128-entry array in the test below, so it must stay within 0 to 127.
  int code;
  // Compared as text with what decoded_rows writes, so the form counts too: two upper-case digits
  // a row, one blank between rows, none at either end.
  const char* rows;  // rows 1 to 7, hex, blank-separated
};

// Entries are placed by code, so their order is free, but a second entry for a code would replace
// the first. Codes without an entry are expected to be blank.
const ExpectedGlyph EXPECTED[] = {
    {0x21, "1C 1C 1C 08 00 1C 1C"},
    {0x22, "77 77 22 00 00 00 00"},
    {0x23, "14 14 7F 14 7F 14 14"},
    {0x24, "3E 49 48 3E 09 49 3E"},
    {0x25, "71 52 74 08 17 25 47"},
    {0x26, "18 24 18 38 45 42 39"},
    {0x27, "1C 1C 08 10 00 00 00"},
    {0x28, "0C 10 20 20 20 10 0C"},
    {0x29, "18 04 02 02 02 04 18"},
    {0x2A, "00 22 14 7F 14 22 00"},
    {0x2B, "00 08 08 3E 08 08 00"},
    {0x2C, "00 00 00 1C 1C 08 10"},
    {0x2D, "00 00 00 3E 00 00 00"},
    {0x2E, "00 00 00 00 1C 1C 1C"},
    {0x2F, "01 02 04 08 10 20 40"},
    {0x30, "1C 22 41 41 41 22 1C"},
    {0x31, "08 18 28 08 08 08 3E"},
    {0x32, "3E 41 01 3E 40 40 7F"},
    {0x33, "3E 41 01 3E 01 41 3E"},
    {0x34, "40 42 42 42 7F 02 02"},
    {0x35, "7F 40 40 7E 01 41 3E"},
    {0x36, "3E 41 40 7E 41 41 3E"},
    {0x37, "7F 42 04 08 10 10 10"},
    {0x38, "3E 41 41 3E 41 41 3E"},
    {0x39, "3E 41 41 3F 01 41 3E"},
    {0x3A, "08 1C 08 00 08 1C 08"},
    {0x3B, "1C 1C 00 1C 1C 08 10"},
    {0x3C, "04 08 10 20 10 08 04"},
    {0x3D, "00 00 3E 00 3E 00 00"},
    {0x3E, "10 08 04 02 04 08 10"},
    {0x3F, "3E 41 01 0E 08 00 08"},
    {0x40, "3E 41 5D 5D 5E 40 3E"},
    {0x41, "08 14 22 41 7F 41 41"},
    {0x42, "7E 41 41 7E 41 41 7E"},
    {0x43, "3E 41 40 40 40 41 3E"},
    {0x44, "7E 41 41 41 41 41 7E"},
    {0x45, "7F 40 40 7C 40 40 7F"},
    {0x46, "7F 40 40 7C 40 40 40"},
    {0x47, "3E 41 40 4F 41 41 3E"},
    {0x48, "41 41 41 7F 41 41 41"},
    {0x49, "1C 08 08 08 08 08 1C"},
    {0x4A, "01 01 01 01 41 41 3E"},
    {0x4B, "42 44 48 70 48 44 42"},
    {0x4C, "40 40 40 40 40 40 7F"},
    {0x4D, "41 63 55 49 41 41 41"},
    {0x4E, "41 61 51 49 45 43 41"},
    {0x4F, "7F 41 41 41 41 41 7F"},
    {0x50, "7E 41 41 7E 40 40 40"},
    {0x51, "3E 41 41 41 45 42 3D"},
    {0x52, "7E 41 41 7E 44 42 41"},
    {0x53, "3E 41 40 3E 01 41 3E"},
    {0x54, "7F 08 08 08 08 08 08"},
    {0x55, "41 41 41 41 41 41 3E"},
    {0x56, "41 41 41 41 22 14 08"},
    {0x57, "41 49 49 49 49 49 36"},
    {0x58, "41 22 14 08 14 22 41"},
    {0x59, "41 22 14 08 08 08 08"},
    {0x5A, "7F 02 04 08 10 20 7F"},
    {0x5B, "3E 20 20 20 20 20 3E"},
    {0x5C, "40 20 10 08 04 02 01"},
    {0x5D, "3E 02 02 02 02 02 3E"},
    {0x5E, "08 14 22 00 00 00 00"},
    {0x5F, "00 00 00 00 00 00 7F"},
    {0x60, "1C 1C 08 04 00 00 00"},
    {0x61, "00 0C 12 21 3F 21 21"},
    {0x62, "00 3E 21 3E 21 21 3E"},
    {0x63, "00 1E 21 20 20 21 1E"},
    {0x64, "00 3E 21 21 21 21 3E"},
    {0x65, "00 3F 20 3E 20 20 3F"},
    {0x66, "00 3F 20 3E 20 20 20"},
    {0x67, "00 1E 21 20 27 21 1E"},
    {0x68, "00 21 21 3F 21 21 21"},
    {0x69, "00 04 04 04 04 04 04"},
    {0x6A, "00 01 01 01 01 21 1E"},
    {0x6B, "00 21 22 3C 24 22 21"},
    {0x6C, "00 20 20 20 20 20 3F"},
    {0x6D, "00 21 33 2D 21 21 21"},
    {0x6E, "00 21 31 29 25 23 21"},
    {0x6F, "00 1E 21 21 21 21 1E"},
    {0x70, "00 3E 21 21 3E 20 20"},
    {0x71, "00 1E 21 21 25 22 1D"},
    {0x72, "00 3E 21 21 3E 22 21"},
    {0x73, "00 1E 20 1E 01 21 1E"},
    {0x74, "00 1F 04 04 04 04 04"},
    {0x75, "00 21 21 21 21 21 1E"},
    {0x76, "00 21 21 21 21 12 0C"},
    {0x77, "00 21 21 21 2D 33 21"},
    {0x78, "00 21 12 0C 0C 12 21"},
    {0x79, "00 11 0A 04 04 04 04"},
    {0x7A, "00 3F 02 04 08 10 3F"},
    {0x7B, "1C 20 20 60 20 20 1C"},
    {0x7C, "08 08 08 00 08 08 08"},
    {0x7D, "1C 02 02 03 02 02 1C"},
    {0x7E, "30 49 06 00 00 00 00"},
};

// Row r of code as the lookup draws it, columns 1 to 7 back into a byte.
unsigned decoded_row(unsigned char code, int row) {
  unsigned byte = 0;
  // Column 1 goes in first and ends as bit 6. For row 1 of A, column 4 sets the 1 and the three
  // columns after it shift that to 08.
  for (int column = 1; column <= 7; ++column) byte = byte << 1 | (glyph_pixel(code, row, column) ? 1 : 0);
  return byte;
}

std::string decoded_rows(unsigned char code) {
  std::string text;
  // Room for a blank, two digits and the terminator; seven dots give at most 7F, so a third digit
  // cannot occur.
  char hex[4];
  for (int row = 1; row <= 7; ++row) {
    std::snprintf(hex, sizeof hex, row == 1 ? "%02X" : " %02X", decoded_row(code, row));
    text += hex;
  }
  return text;
}

TEST(Font, EveryGlyphDecodesToItsRows) {
  std::string expected[128];
  // Blank until the list says otherwise, so that stray ink in an unlisted code fails as well.
  for (auto& rows : expected) rows = "00 00 00 00 00 00 00";
  for (const ExpectedGlyph& glyph : EXPECTED) expected[glyph.code] = glyph.rows;
  for (int code = 0; code < 128; ++code)
    EXPECT_EQ(decoded_rows(static_cast<unsigned char>(code)), expected[code]) << "code " << std::hex << code;
  // Guards the list itself: a glyph absent from both list and table would pass the loop above.
  // 0x7E - 0x21 + 1 is 94.
  EXPECT_EQ(sizeof EXPECTED / sizeof EXPECTED[0], 94u);  // 21 to 7E, none left out
}

// The lookup shifts a byte left by the column and tests 0x80, so at column 0 a set top bit would
// appear as ink in the border.
TEST(Font, TableBytesLeaveTheTopBitClear) {
  for (const auto& entry : glyphwall::glyph_table)
    for (unsigned char byte : entry) EXPECT_EQ(byte & 0x80, 0);
}

TEST(Font, BorderRowsAndColumnsHaveNoInk) {
  // An int, because an unsigned char would wrap from 255 to 0 and the loop would not end.
  for (int code = 0; code < 256; ++code) {
    const auto c = static_cast<unsigned char>(code);
    for (int i = 0; i <= 8; ++i) {
      EXPECT_FALSE(glyph_pixel(c, 0, i));
      // 8 & 7 is 0, so row 8 returns early like row 0, before row - 1 could index past the seven
      // stored rows.
      EXPECT_FALSE(glyph_pixel(c, 8, i));
      EXPECT_FALSE(glyph_pixel(c, i, 0));
      EXPECT_FALSE(glyph_pixel(c, i, 8));
    }
  }
}

TEST(Font, LetterADotByDot) {
  // Row 1: column 4 only; row 4: columns 1 and 7; row 5: all of 1 to 7.
  for (int column = 0; column <= 8; ++column) {
    EXPECT_EQ(glyph_pixel('A', 1, column), column == 4) << column;
    // The byte is 41, bits 6 and 0, which reach 0x80 after shifts of 1 and 7.
    EXPECT_EQ(glyph_pixel('A', 4, column), column == 1 || column == 7) << column;
    EXPECT_EQ(glyph_pixel('A', 5, column), column >= 1 && column <= 7) << column;
  }
}

TEST(Font, HighCodesDrawAsTheCode128Lower) {
  for (int code = 128; code < 256; ++code)
    for (int row = 0; row <= 8; ++row)
      for (int column = 0; column <= 8; ++column)
        ASSERT_EQ(glyph_pixel(static_cast<unsigned char>(code), row, column),
                  glyph_pixel(static_cast<unsigned char>(code - 128), row, column));
  // The loop only compares lookups with each other; these fix actual shapes. 0xC1 & 0x7F is 0x41,
  // the letter A, and 0x89 becomes 0x09, which is blank.
  EXPECT_EQ(decoded_rows(0xC1), "08 14 22 41 7F 41 41");
  EXPECT_EQ(decoded_rows(0x89), "00 00 00 00 00 00 00");
}

TEST(Font, SmallCapitalsStayOutOfRowOneAndColumnOne) {
  for (int code = 'a'; code <= 'z'; ++code) {
    const auto c = static_cast<unsigned char>(code);
    // i is the column in the first check and the row in the second, which leaves small letters
    // rows 2 to 7 and columns 2 to 7.
    for (int i = 1; i <= 7; ++i) {
      EXPECT_FALSE(glyph_pixel(c, 1, i)) << char(code);
      EXPECT_FALSE(glyph_pixel(c, i, 1)) << char(code);
    }
  }
  EXPECT_NE(decoded_rows('a'), decoded_rows('A'));
}

}  // namespace

#include "big_banner/input_lines.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "big_banner/test_streams.h"

namespace glyphwall {
namespace {

// Every line read until the end, each as the bytes the line buffer holds
// up to its terminator; in_place takes each short line where it stands
// when it can, its length() characters.
std::vector<std::string> all_lines(std::FILE* stream, std::size_t block_size, bool in_place = false) {
  std::vector<char> block(block_size);
  InputLines lines(stream, block.data(), block.size());
  std::vector<std::string> got;
  char line[MAX_STDIN_LINE + 1];
  for (;;) {
    if (const char* text = in_place ? lines.short_line_in_place() : nullptr) {
      got.emplace_back(text, lines.length());
      continue;
    }
    if (!lines.read_line(line)) break;
    EXPECT_EQ(lines.length(), std::strlen(line)) << line;
    got.emplace_back(line);
  }
  return got;
}

struct LineCase {
  std::string input;
  std::vector<std::string> lines;
};

const std::string X119(119, 'x'), X120(120, 'x'), X130(130, 'x');

const LineCase LINE_CASES[] = {
    {"", {}},
    {"\n", {""}},
    {"ab\ncd\n", {"ab", "cd"}},
    {"ab\ncd", {"ab"}},  // a last line without its line feed is not used
    {"ab\r\n\r\n", {"ab", ""}},
    {"a\rb\n", {"a\rb"}},
    {"a\r\r\n", {"a\r"}},
    {"\r", {}},
    {std::string("a\0b\nc\n", 6), {"a", "c"}},  // the line holds the NUL; its text ends there
    {std::string("ab\0\r\n", 5), {"ab"}},
    {std::string("\0\n", 2), {""}},
    {X120 + "\n", {X120}},
    {X120 + "\r\n", {X120}},
    {X119 + "\r\n", {X119}},
    {X119 + "\r" + "y\n", {X119 + "\r"}},  // the carriage return is no line end here
    {X130 + "\nabc\n", {X120, "abc"}},
    {X130, {X120}},         // cut at 120 characters: used although the end follows
    {X120, {X120}},
    {X119, {}},
    {X130 + "\r\n", {X120}},
    {X120 + X130 + "\n" + X130 + "\n", {X120, X120}},
    // Lines of every length up to past sixteen bytes, with and without a
    // carriage return ahead of the line feed and one inside, each with
    // more lines behind it in the same block.
    [] {
      LineCase c;
      for (int length = 0; length <= 17; ++length) {
        const std::string text(static_cast<std::size_t>(length), static_cast<char>('a' + length));
        c.input += text + "\n" + text + "\r\n" + "\r" + text + "\n";
        // A lone carriage return ahead of the line feed is that line's end.
        c.lines.insert(c.lines.end(), {text, text, length == 0 ? "" : "\r" + text});
      }
      c.input += X130 + "\n";
      c.lines.push_back(X120);
      return c;
    }(),
};

// Lines must not depend on where the blocks happen to end, nor on whether
// the stream has a descriptor to read blocks from, nor on whether short
// ones are taken where they stand.
TEST(InputLines, SameLinesWhereverTheBlocksEnd) {
  for (const LineCase& c : LINE_CASES) {
    for (std::size_t block_size : {1, 2, 3, 7, 64, 121, 65536}) {
      glyphwall_test::Input file(c.input);
      EXPECT_EQ(all_lines(file.stream(), block_size), c.lines) << "blocks of " << block_size << ": " << c.input;
      glyphwall_test::Input again(c.input);
      EXPECT_EQ(all_lines(again.stream(), block_size, true), c.lines) << "in place, blocks of " << block_size << ": "
                                                                      << c.input;
      if (c.input.empty()) continue;  // a memory stream needs a byte
      std::FILE* memory = ::fmemopen(const_cast<char*>(c.input.data()), c.input.size(), "r");
      ASSERT_NE(memory, nullptr);
      ASSERT_LT(::fileno(memory), 0);
      EXPECT_EQ(all_lines(memory, block_size), c.lines) << "no descriptor, blocks of " << block_size << ": "
                                                        << c.input;
      std::fclose(memory);
    }
  }
}

TEST(InputLines, EndOfInputStaysMet) {
  glyphwall_test::Input file("a\n");
  char block[16];
  InputLines lines(file.stream(), block, sizeof block);
  char line[MAX_STDIN_LINE + 1];
  EXPECT_TRUE(lines.read_line(line));
  EXPECT_FALSE(lines.read_line(line));
  // More bytes arriving later (a terminal after end of file) are not read.
  ASSERT_EQ(::write(::fileno(file.stream()), "b\n", 2), 2);
  ASSERT_EQ(::lseek(::fileno(file.stream()), 2, SEEK_SET), 2);
  EXPECT_FALSE(lines.read_line(line));
  EXPECT_STREQ(line, "");
}

// Whoever reads a shared seekable input next starts behind the last line
// taken, even though a whole block was read.
TEST(InputLines, UnusedBytesGoBackToASeekableInput) {
  std::string many;
  for (int i = 0; i < 20000; ++i) many += std::to_string(i) + "\n";
  struct Case {
    std::string input;
    int taken;
    std::string rest;
  } cases[] = {
      {"1\n2\n3\n", 1, "2\n3\n"},
      {X130 + "\nrest\n", 1, "rest\n"},
      {many, 2, many.substr(4)},
      {"1\n2", 2, ""},
  };
  for (const Case& c : cases) {
    glyphwall_test::Input file(c.input);
    char block[1 << 16];
    InputLines lines(file.stream(), block, sizeof block);
    char line[MAX_STDIN_LINE + 1];
    for (int i = 0; i < c.taken; ++i) lines.read_line(line);
    lines.give_back();
    std::string rest;
    char piece[4096];
    ssize_t got = 0;
    while ((got = ::read(::fileno(file.stream()), piece, sizeof piece)) > 0) rest.append(piece, static_cast<std::size_t>(got));
    EXPECT_EQ(rest, c.rest) << c.input.substr(0, 20);
  }
}

// Both masks, the processor's and the portable one, give bit k for byte
// k, wherever the bytes set stand.
TEST(InputLines, ByteMasksGiveOneBitPerByte) {
  typedef char Bytes __attribute__((vector_size(16)));
  for (unsigned pattern : {0x0000u, 0x0001u, 0x8000u, 0x0100u, 0xA5C3u, 0xFFFFu}) {
    Bytes bytes = {};
    for (int k = 0; k < 16; ++k) bytes[k] = (pattern >> k & 1) != 0 ? '\n' : 'x';
    EXPECT_EQ(InputLines::byte_mask(bytes == '\n'), pattern) << std::hex << pattern;
    EXPECT_EQ(InputLines::portable_byte_mask(bytes == '\n'), pattern) << std::hex << pattern;
  }
}

}  // namespace
}  // namespace glyphwall

/*
 * Drives copy_archive with in-memory archives and checks three things: why the copy ended, which
 * bytes reached the shell's stream, and where the input was left. The position matters as much as
 * the bytes, because the next archive is read from there. /dev/full plays a shell that has gone,
 * since writes to it fail, and a directory opened for reading plays an input that fails.
 */
#include "unpacker/archive_copy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "unpacker/copy_test_support.h"
#include "unpacker/program.h"

namespace peelarc {
namespace {

struct Copy {
  CopyEnd end;
  std::string shell;
  long position;
};

// Copies input from offset from into a captured stream. A null split_string selects whole mode.
// The position is taken before the input is closed and counts from the start of input, not from
// from.
Copy copy(const std::string& input, const char* split_string, long from = 0) {
  std::string bytes = input;
  std::FILE* in = ::fmemopen(bytes.data(), bytes.size(), "r");
  std::fseek(in, from, SEEK_SET);
  Captured shell;
  CopyEnd end = copy_archive(in, shell.stream, split_settings(split_string));
  Copy result{end, shell.text(), std::ftell(in)};
  std::fclose(in);
  return result;
}

TEST(CopyArchive, WholeModeCopiesEverythingFromThePosition) {
  // Offset 7 skips "header\n". The "exit 0" line must not end a whole-mode copy, and the three
  // blocks of z force several reads.
  const std::string archive = "header\n#!/bin/sh\necho a\nexit 0\ntrailer\n" + std::string(3 * SHELL_WHOLE_BLOCK, 'z');
  Copy c = copy(archive, nullptr, 7);
  EXPECT_EQ(c.end, CopyEnd::END_OF_INPUT);
  EXPECT_EQ(c.shell, archive.substr(7));
}

// The split string is compared with the start of a line only, so "exit 00" ends the archive while
// " exit 0" and "Exit 0" do not. An empty split string matches the very first line, and a line
// shorter than the split string, such as "exit", cannot match.
TEST(CopyArchive, SplitModeStopsAfterTheSplitLine) {
  struct Case {
    const char* input;
    const char* split;
    CopyEnd end;
    const char* shell;
  } cases[] = {
      {"echo a\nexit 0\necho b\n", "exit 0", CopyEnd::SPLIT_LINE, "echo a\nexit 0\n"},
      {"echo a\nexit 0 # done\necho b\n", "exit 0", CopyEnd::SPLIT_LINE, "echo a\nexit 0 # done\n"},
      {"echo a\nexit 00\n", "exit 0", CopyEnd::SPLIT_LINE, "echo a\nexit 00\n"},
      {"echo a\n exit 0\nExit 0\nexit\n", "exit 0", CopyEnd::END_OF_INPUT, "echo a\n exit 0\nExit 0\nexit\n"},
      {"a\nEND here\nb\n", "END", CopyEnd::SPLIT_LINE, "a\nEND here\n"},
      {"first\nsecond\n", "", CopyEnd::SPLIT_LINE, "first\n"},
      {"exit 0", "exit 0", CopyEnd::SPLIT_LINE, "exit 0"},
      {"exit", "exit 0", CopyEnd::END_OF_INPUT, "exit"},
  };
  for (const Case& c : cases) {
    Copy got = copy(c.input, c.split);
    EXPECT_EQ(got.end, c.end) << c.input;
    EXPECT_EQ(got.shell, c.shell) << c.input;
    // Each copy starts at offset 0, so the input must stand exactly as many bytes in as the shell
    // received.
    EXPECT_EQ(got.position, static_cast<long>(std::strlen(c.shell))) << c.input;
  }
}

TEST(CopyArchive, SplitModeKeepsNulBytesAndLongLines) {
  // 13 counts the NUL in the middle; without it the string would stop after the a.
  const std::string nul_line("printf 'a\0b'\n", 13);
  Copy with_nul = copy(nul_line + "exit 0\nrest\n", "exit 0");
  EXPECT_EQ(with_nul.shell, nul_line + "exit 0\n");

  // A line longer than a piece reaches the shell whole; a later piece that
  // begins with the split string ends the archive in the middle of the line.
  const std::string first_piece(SPLIT_LINE_BUFFER - 1, 'x');
  // The x's fill one piece of 8195 bytes, so the next piece starts at "exit 0 and more" and
  // matches. In the second input that piece is "yyy", and the copy runs on to the real "exit 0"
  // line.
  Copy long_line = copy(first_piece + "exit 0 and more\nnext\n", "exit 0");
  EXPECT_EQ(long_line.end, CopyEnd::SPLIT_LINE);
  EXPECT_EQ(long_line.shell, first_piece + "exit 0 and more\n");
  Copy long_plain = copy(first_piece + "yyy\nexit 0\n", "exit 0");
  EXPECT_EQ(long_plain.shell, first_piece + "yyy\nexit 0\n");
}

TEST(CopyArchive, AShellThatStoppedListeningDoesNotStopTheSearchForTheSplitLine) {
  std::string bytes = std::string(100000, 'a') + "\nexit 0\nnext archive\n";
  std::FILE* in = ::fmemopen(bytes.data(), bytes.size(), "r");
  std::FILE* gone = std::fopen("/dev/full", "w");
  EXPECT_EQ(copy_archive(in, gone, split_settings("exit 0")), CopyEnd::SPLIT_LINE);
  // 100000 a's, their line feed and the 7 bytes of "exit 0\n" make 100008, the start of "next
  // archive".
  EXPECT_EQ(std::ftell(in), 100008);
  std::fclose(gone);
  std::fclose(in);
}

TEST(CopyArchive, WholeModeStopsReadingOnceTheShellHasGone) {
  // Also a short input into a buffered stream, where the write alone would
  // not fail yet.
  for (std::size_t size : {10 * SHELL_WHOLE_BLOCK, std::size_t{100}}) {
    for (int buffering : {_IONBF, _IOFBF}) {
      std::string bytes(size, 'a');
      std::FILE* in = ::fmemopen(bytes.data(), bytes.size(), "r");
      std::FILE* gone = std::fopen("/dev/full", "w");
      std::setvbuf(gone, nullptr, buffering, buffering == _IONBF ? 0 : 8192);
      // With 100 bytes the first read also reaches the end of the input; the failed write must win
      // over END_OF_INPUT.
      EXPECT_EQ(copy_archive(in, gone, split_settings(nullptr)), CopyEnd::SHELL_GONE)
          << size << " bytes, buffering " << buffering;
      // At most one block may be consumed, even when ten are there.
      EXPECT_LE(std::ftell(in), static_cast<long>(SHELL_WHOLE_BLOCK));
      std::fclose(gone);
      std::fclose(in);
    }
  }
}

TEST(CopyArchive, ReadErrorIsReportedWithTheReadsOwnReason) {
  // Also when the shell has gone and writing into it failed as well.
  for (const char* split : {static_cast<const char*>(nullptr), "exit 0"}) {
    for (bool shell_gone : {false, true}) {
      // On Linux fopen can open a directory for reading, but the first read fails with EISDIR.
      std::FILE* dir = std::fopen("/", "r");
      Captured captured;
      std::FILE* gone = std::fopen("/dev/full", "w");
      std::setvbuf(gone, nullptr, _IONBF, 0);
      EXPECT_EQ(copy_archive(dir, shell_gone ? gone : captured.stream, split_settings(split)), CopyEnd::READ_ERROR);
      // errno is checked before the fclose calls, which may change it.
      EXPECT_EQ(errno, EISDIR) << (split ? "split" : "whole") << ", shell gone " << shell_gone;
      std::fclose(gone);
      std::fclose(dir);
    }
  }
}

}  // namespace
}  // namespace peelarc

/*
 * Checks the listing of archives by line range and escaped first line. The input is held in
 * memory, the stream is set to each start in turn, and the collected text is compared with the
 * expected lines. One ListingPlace serves all starts of an input, which lets line numbers count on
 * from one archive to the next.
 */
#include "unpacker/archive_listing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "unpacker/copy_test_support.h"
#include "unpacker/program.h"

namespace peelarc {
namespace {

// Lists the archives that start at each of the given byte positions, one
// after the other, as the hand-off does after each script start is found.
std::string list_at(const std::string& input, const char* split_string, const std::vector<long>& starts) {
  // A copy, since fmemopen takes a pointer to writable bytes; it must outlive the stream.
  std::string bytes = input;
  std::FILE* in = ::fmemopen(bytes.data(), bytes.size(), "r");
  Captured out;
  ListingPlace place;
  for (long start : starts) {
    std::fseek(in, start, SEEK_SET);
    list_archive(in, place, out.stream, split_settings(split_string));
  }
  std::fclose(in);
  return out.text();
}

TEST(WriteEscaped, ShowsPrintableAsciiAsItIsAndEverythingElseInOctal) {
  const struct {
    // A backslash is doubled, so a literal \033 in the input cannot be taken for an escaped ESC.
    // The row with a NUL gives its length, as a plain literal would end there.
    std::string bytes, shown;
  } cases[] = {
      {"#!/bin/sh", "#!/bin/sh"},
      {" ~", " ~"},
      {"\x1b]0;owned\x07", "\\033]0;owned\\007"},
      {"a\\b", "a\\\\b"},
      {"\\033", "\\\\033"},
      {std::string("\0\t\r\x7f\x80\xff", 6), "\\000\\011\\015\\177\\200\\377"},
      {"caf\xc3\xa9", "caf\\303\\251"},
  };
  for (const auto& c : cases) {
    Captured out;
    write_escaped(c.bytes.data(), c.bytes.size(), out.stream);
    EXPECT_EQ(out.text(), c.shown) << c.shown;
  }
}

TEST(ListArchive, WholeModeRunsFromTheStartLineToTheInputsLastLine) {
  const struct {
    std::string input;
    long start;
    std::string listed;
  } cases[] = {
      {"From: a\n\n#!/bin/sh\necho a\nexit 0\n", 9, "  3-5 #!/bin/sh\n"},
      {"From: a\n\n#!/bin/sh\necho a\nexit 0\ntrailer without end", 9, "  3-6 #!/bin/sh\n"},
      {"#!/bin/sh\n", 0, "  1-1 #!/bin/sh\n"},
      {"echo no line feed", 0, "  1-1 echo no line feed\n"},
      {"# crlf\r\necho a\r\n", 0, "  1-2 # crlf\\015\n"},
      {std::string("\n\n\n: a\0b\n", 9), 3, "  4-4 : a\\000b\n"},
      // A start in the middle of a long header line is on that line.
      {std::string(6000, 'h') + "\nmore\n", 5119, "  1-2 hhhhh" + std::string(876, 'h') + "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(list_at(c.input, nullptr, {c.start}), c.listed) << c.input;
}

TEST(ListArchive, SplitModeCountsOnAcrossArchivesAndTheTextBetweenThem) {
  const std::string input =
      "Subject: 1\n"       // 1
      "\n"                 // 2
      "#!/bin/sh\n"        // 3
      "echo one\n"         // 4
      "exit 0\n"           // 5
      "Subject: 2\n"       // 6
      "-- cut here --\n"   // 7
      "\n"                 // 8
      ": second\n"         // 9
      "exit 0 # done\n"    // 10
      "\n"                 // 11
      "echo last\n";       // 12
  const long first = static_cast<long>(input.find("#!"));
  const long second = static_cast<long>(input.find(": second"));
  const long third = static_cast<long>(input.find("echo last"));
  EXPECT_EQ(list_at(input, "exit 0", {first, second, third}), "  3-5 #!/bin/sh\n  9-10 : second\n  12-12 echo last\n");
}

TEST(ListArchive, ASplitInsideALongLineEndsOnThatLine) {
  const std::string input = "#!/bin/sh\n" + std::string(SPLIT_LINE_BUFFER - 1, 'x') + "exit 0 and more\nnext\n";
  EXPECT_EQ(list_at(input, "exit 0", {0}), "  1-2 #!/bin/sh\n");
}

TEST(ListArchive, AFirstLineLongerThanWhatIsShownIsCutAndMarked) {
  const struct {
    std::size_t length;
    const char* split;
    bool cut;
  } cases[] = {
      {FIRST_LINE_SHOWN - 1, nullptr, false}, {FIRST_LINE_SHOWN, nullptr, false},
      {FIRST_LINE_SHOWN + 1, nullptr, true},  {100000, nullptr, true},
      {FIRST_LINE_SHOWN, "exit 0", false},    {FIRST_LINE_SHOWN + 1, "exit 0", true},
      {100000, "exit 0", true},
  };
  for (const auto& c : cases) {
    const std::string line = "#" + std::string(c.length - 1, '\x1b');
    std::string shown;
    // The limit counts bytes of the line, not characters written: an ESC counts once though it
    // shows as four.
    for (std::size_t i = 1; i < std::min(c.length, FIRST_LINE_SHOWN); ++i) shown += "\\033";
    EXPECT_EQ(list_at(line + "\nexit 0\n", c.split, {0}), "  1-2 #" + shown + (c.cut ? "..." : "") + "\n")
        << c.length << (c.split ? " split" : " whole");
  }
}

TEST(ListArchive, AReadErrorIsGivenBackWithItsReason) {
  // The cast gives both elements one type, without which the loop's list would not compile.
  for (const char* split : {static_cast<const char*>(nullptr), "exit 0"}) {
    // A directory opens for reading, but reading from it fails with EISDIR.
    std::FILE* dir = std::fopen("/", "r");
    Captured out;
    ListingPlace place;
    EXPECT_EQ(list_archive(dir, place, out.stream, split_settings(split)), CopyEnd::READ_ERROR);
    EXPECT_EQ(errno, EISDIR);
    std::fclose(dir);
  }
}

}  // namespace
}  // namespace peelarc

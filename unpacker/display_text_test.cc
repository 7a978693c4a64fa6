#include "unpacker/display_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "unpacker/copy_test_support.h"

namespace peelarc {
namespace {

// Escapes the blocks one after the other as a stream copy would, then
// finishes, checking that no call writes more than it promises.
std::string escape_blocks(const std::vector<std::string>& blocks, bool utf8) {
  EscapeState state;
  std::string shown;
  for (const std::string& block : blocks) {
    std::vector<char> out(escaped_capacity(block.size()));
    const std::size_t written = escape_for_display(block.data(), block.size(), utf8, state, out.data());
    EXPECT_LE(written, out.size());
    shown.append(out.data(), written);
  }
  char tail[16];
  const std::size_t written = finish_escape(utf8, state, tail);
  EXPECT_LE(written, sizeof tail);
  EXPECT_EQ(state.held_size, 0u);
  return shown + std::string(tail, written);
}

TEST(EscapeForDisplay, ControlsAreShownAsCatVShowsThemInEitherMode) {
  const struct {
    std::vector<std::string> blocks;
    std::string utf8, other;
  } cases[] = {
      {{"plain text ~"}, "plain text ~", "plain text ~"},
      {{"\x1b]0;owned\x07"}, "^[]0;owned^G", "^[]0;owned^G"},
      {{"\x1b[2J\x1b[H"}, "^[[2J^[[H", "^[[2J^[[H"},
      {{"name\rfake\n"}, "name^Mfake\n", "name^Mfake\n"},
      {{"\x7f"}, "^?", "^?"},
      {{"a\tb\nc"}, "a\tb\nc", "a\tb\nc"},
      {{std::string("\0\x1f", 2)}, "^@^_", "^@^_"},
      {{"\xc3\xbc"}, "\xc3\xbc", "\xc3\xbc"},
      {{"\xe2\x82\xac"}, "\xe2\x82\xac", "\xe2M-^B\xac"},
      {{"\xf0\x9f\x98\x80"}, "\xf0\x9f\x98\x80", "\xf0M-^_M-^XM-^@"},
      {{"\xc2\xa0"}, "\xc2\xa0", "\xc2\xa0"},
      // The C1 controls, as their code point's byte.
      {{"\xc2\x9b" "2J"}, "M-^[2J", "\xc2M-^[2J"},
      {{"\xc2\x80\xc2\x9f"}, "M-^@M-^_", "\xc2M-^@\xc2M-^_"},
      // Bytes that are no valid sequence: each shown on its own, and what follows looked at afresh.
      {{"\xff\xfe\xa0"}, "M-^?M-~M- ", "\xff\xfe\xa0"},
      {{"\x80\x89"}, "M-^@M-^I", "M-^@M-^I"},
      {{"\xc3(\xc3\xbc"}, "M-C(\xc3\xbc", "\xc3(\xc3\xbc"},
      {{"\xc0\xaf"}, "M-@M-/", "\xc0\xaf"},
      {{"\xe0\x80\xaf"}, "M-`M-^@M-/", "\xe0M-^@\xaf"},
      {{"\xed\xa0\x80"}, "M-mM- M-^@", "\xed\xa0M-^@"},
      {{"\xf4\x90\x80\x80"}, "M-tM-^PM-^@M-^@", "\xf4M-^PM-^@M-^@"},
      {{"\xe2\x82x"}, "M-bM-^Bx", "\xe2M-^Bx"},
      // A sequence cut at a block's end is finished by the next block.
      {{"a\xe2\x82", "\xac" "b"}, "a\xe2\x82\xac" "b", "a\xe2M-^B\xac" "b"},
      {{"\xf0", "\x9f", "", "\x98", "\x80!"}, "\xf0\x9f\x98\x80!", "\xf0M-^_M-^XM-^@!"},
      {{"\xc2", "\x9b"}, "M-^[", "\xc2M-^["},
      // ... or shown byte by byte when the next block breaks it.
      {{"\xe2\x82", "x"}, "M-bM-^Bx", "\xe2M-^Bx"},
      {{"\xe2", "\xc3\xbc"}, "M-b\xc3\xbc", "\xe2\xc3\xbc"},
      {{"\xe2", "\x1b"}, "M-b^[", "\xe2^["},
      // ... or at the finish when nothing follows.
      {{"ok\xe2\x82"}, "okM-bM-^B", "ok\xe2M-^B"},
      {{"ok", "\xf0\x9f\x98"}, "okM-pM-^_M-^X", "ok\xf0M-^_M-^X"},
      {{""}, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(escape_blocks(c.blocks, true), c.utf8) << c.blocks[0];
    EXPECT_EQ(escape_blocks(c.blocks, false), c.other) << c.blocks[0];
  }
}

TEST(EscapeForDisplay, TheWidestOutputFitsTheCapacity) {
  // Three held bytes that the next block breaks, then bytes that are each
  // shown four bytes wide.
  for (bool utf8 : {true, false}) {
    EscapeState state;
    std::vector<char> out(escaped_capacity(3));
    escape_for_display("\xf0\x9f\x98", 3, utf8, state, out.data());
    const std::string block(100, '\x9b');
    out.assign(escaped_capacity(block.size()), '\0');
    EXPECT_LE(escape_for_display(block.data(), block.size(), utf8, state, out.data()), out.size());
  }
}

TEST(PrintForDisplay, FollowsTheLocaleAndLongTexts) {
  const std::string text = std::string(1023, 'a') + "\xe2\x82\xac\x1b\xc2\x9b";
  {
    Captured out;
    ASSERT_FALSE(locale_is_utf8());
    print_for_display(text.c_str(), out.stream);
    EXPECT_EQ(out.text(), std::string(1023, 'a') + "\xe2M-^B\xac^[\xc2M-^[");
  }
  if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  const bool utf8 = locale_is_utf8();
  Captured out;
  print_for_display(text.c_str(), out.stream);
  print_for_display("\xe2\x82", out.stream);
  std::setlocale(LC_ALL, "C");
  EXPECT_TRUE(utf8);
  EXPECT_EQ(out.text(), std::string(1023, 'a') + "\xe2\x82\xac^[M-^[M-bM-^B");
}

}  // namespace
}  // namespace peelarc

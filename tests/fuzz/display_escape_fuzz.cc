// The escaping of names, messages and a shell's output for a terminal,
// over arbitrary bytes cut into blocks at arbitrary places, in a UTF-8
// locale and in another: the blocks, their state carried from one to the
// next, must give what the whole text gives in one piece; what comes out
// must be safe to show (no control but newline and tab, no DEL, no C1
// control, and in UTF-8 nothing invalid); a text that is safe already
// must come out as it is; and print_for_display, which cuts a text into
// blocks of its own, must agree with the one piece too.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "unpacker/display_text.h"

namespace {

constexpr std::uint8_t UTF8_MODE = 1;  // control bit: escape as for a UTF-8 locale
constexpr std::size_t MOST_CUTS = 32;  // sizes of pieces in the input, below this
constexpr std::size_t MOST_FINISH = 16;  // what finish_escape may write, by its contract

// Escapes one block into a buffer of exactly the room the contract asks,
// so that the sanitizers catch a byte written past it.
void escape_block(const char* in, std::size_t size, bool utf8, peelarc::EscapeState& state, std::string& shown) {
  const std::size_t room = peelarc::escaped_capacity(size);
  const std::unique_ptr<char[]> out(new char[room]);
  const std::size_t written = peelarc::escape_for_display(in, size, utf8, state, out.get());
  FUZZ_CHECK(written <= room);
  shown.append(out.get(), written);
}

void finish(bool utf8, peelarc::EscapeState& state, std::string& shown) {
  const std::unique_ptr<char[]> out(new char[MOST_FINISH]);
  const std::size_t written = peelarc::finish_escape(utf8, state, out.get());
  FUZZ_CHECK(written <= MOST_FINISH);
  FUZZ_CHECK(state.held_size == 0);
  shown.append(out.get(), written);
}

std::string escaped_whole(const std::string& text, bool utf8) {
  peelarc::EscapeState state;
  std::string shown;
  escape_block(text.data(), text.size(), utf8, state, shown);
  finish(utf8, state, shown);
  return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool utf8 = (data[0] & UTF8_MODE) != 0;
  ++data;
  --size;
  fuzzsupport::Cutter cutter;
  if (!fuzzsupport::take_cutter(data, size, MOST_CUTS, cutter)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);

  const std::string whole = escaped_whole(text, utf8);
  FUZZ_CHECK(fuzzsupport::shown_safely(whole, utf8));
  // Every byte comes out once, at most four bytes wide ("M-^X").
  FUZZ_CHECK(whole.size() >= text.size() && whole.size() <= 4 * text.size());
  if (fuzzsupport::shown_safely(text, utf8)) FUZZ_CHECK(whole == text);

  peelarc::EscapeState state;
  std::string in_blocks;
  // The first round's sizes left once the text is used up are empty
  // blocks before the finish: a held sequence must wait through them.
  for (std::size_t at = 0; at < text.size() || cutter.taken < cutter.count;) {
    const std::size_t length = cutter.next(text.size() - at);
    escape_block(text.data() + at, length, utf8, state, in_blocks);
    FUZZ_CHECK(state.held_size < 4);
    at += length;
  }
  finish(utf8, state, in_blocks);
  FUZZ_CHECK(in_blocks == whole);

  // print_for_display escapes a C string as the locale says.
  fuzzsupport::use_locale(utf8);
  FUZZ_CHECK(peelarc::locale_is_utf8() == utf8);
  fuzzsupport::Sink sink;
  sink.budget = SIZE_MAX;
  std::FILE* stream = fuzzsupport::open_writer(sink);
  peelarc::print_for_display(text.c_str(), stream);
  std::fclose(stream);
  FUZZ_CHECK(sink.bytes == escaped_whole(std::string(text.c_str()), utf8));
  return 0;
}

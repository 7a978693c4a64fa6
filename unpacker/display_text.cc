// Escaping the bytes of names, messages and a shell's output for a terminal.
#include "unpacker/display_text.h"

#include <cstring>
#include <langinfo.h>

namespace peelarc {
namespace {

// Bytes of a text that print_for_display escapes at a time.
constexpr std::size_t PRINT_BLOCK = 1024;

// Passes as it is in every locale: printable ASCII, newline and tab.
bool passes(unsigned char byte) { return (byte >= 0x20 && byte < 0x7f) || byte == '\n' || byte == '\t'; }

// cat -v's form of a byte that does not pass: M- ahead of a byte with the
// top bit set, then ^ and a letter for a control (^? for DEL).
char* put_shown(unsigned char byte, char* out) {
  if (byte >= 0x80) {
    *out++ = 'M';
    *out++ = '-';
    byte = static_cast<unsigned char>(byte - 0x80);
  }
  if (byte < 0x20 || byte == 0x7f) {
    *out++ = '^';
    byte = byte == 0x7f ? static_cast<unsigned char>('?') : static_cast<unsigned char>(byte + 0x40);
  }
  *out++ = static_cast<char>(byte);
  return out;
}

// A byte on its own: outside UTF-8 the top half's printable characters
// (0xA0 on) pass and only its controls (0x80..0x9F) are shown.
char* put_lone(unsigned char byte, bool utf8, char* out) {
  if (passes(byte) || (!utf8 && byte >= 0xa0)) {
    *out++ = static_cast<char>(byte);
    return out;
  }
  return put_shown(byte, out);
}

// Bytes in the UTF-8 sequence that lead begins, or 0 when it begins none
// (ASCII, a continuation byte, C0 and C1 that only begin overlong forms,
// F5 and up that only begin code points above U+10FFFF).
unsigned sequence_size(unsigned char lead) {
  if (lead >= 0xc2 && lead <= 0xdf) return 2;
  if (lead >= 0xe0 && lead <= 0xef) return 3;
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  return 0;
}

// Whether byte may stand at index (from 1) of the sequence lead begins. The
// second byte's narrower ranges keep out overlong forms, the surrogates
// and code points above U+10FFFF.
bool continues(unsigned char lead, unsigned index, unsigned char byte) {
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (index == 1) {
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  }
  return byte >= low && byte <= high;
}

// A whole, valid sequence passes, except the C1 controls U+0080..U+009F:
// a terminal obeys those too, so they are shown as cat -v shows the byte
// of the same value.
char* put_sequence(const unsigned char* sequence, unsigned size, char* out) {
  if (sequence[0] == 0xc2 && sequence[1] < 0xa0) return put_shown(sequence[1], out);
  std::memcpy(out, sequence, size);
  return out + size;
}

// The held start of a sequence that will never be finished: each of its
// bytes on its own.
char* put_held(bool utf8, EscapeState& state, char* out) {
  for (unsigned i = 0; i < state.held_size; ++i) out = put_lone(state.held[i], utf8, out);
  state.held_size = 0;
  return out;
}

}  // namespace

bool locale_is_utf8() { return std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0; }

// Each byte in, held ones included, comes out once and at most four bytes
// wide ("M-^X"), and at most three are held: hence escaped_capacity.
std::size_t escape_for_display(const char* in, std::size_t size, bool utf8, EscapeState& state, char* out) {
  const auto* byte = reinterpret_cast<const unsigned char*>(in);
  const auto* const end = byte + size;
  char* at = out;
  if (!utf8) {
    at = put_held(utf8, state, at);
    for (; byte < end; ++byte) at = put_lone(*byte, utf8, at);
    return static_cast<std::size_t>(at - out);
  }
  // A sequence the last block cut off goes on with this block's first bytes.
  while (state.held_size > 0 && byte < end) {
    const unsigned need = sequence_size(state.held[0]);
    if (state.held_size >= need || !continues(state.held[0], state.held_size, *byte)) {
      at = put_held(utf8, state, at);
      break;
    }
    state.held[state.held_size++] = *byte++;
    if (state.held_size == need) {
      at = put_sequence(state.held, state.held_size, at);
      state.held_size = 0;
    }
  }
  while (byte < end) {
    const unsigned char lead = *byte;
    if (passes(lead)) {
      *at++ = static_cast<char>(lead);
      ++byte;
      continue;
    }
    const unsigned need = sequence_size(lead);
    unsigned have = 1;
    while (have < need && byte + have < end && continues(lead, have, byte[have])) ++have;
    if (need != 0 && have == need) {
      at = put_sequence(byte, need, at);
      byte += need;
    } else if (need != 0 && byte + have == end) {
      std::memcpy(state.held, byte, have);
      state.held_size = have;
      byte = end;
    } else {
      // Only the lead is shown here: the bytes after it are looked at
      // afresh, so that a valid character after a broken one passes.
      at = put_shown(lead, at);
      ++byte;
    }
  }
  return static_cast<std::size_t>(at - out);
}

std::size_t finish_escape(bool utf8, EscapeState& state, char* out) {
  return static_cast<std::size_t>(put_held(utf8, state, out) - out);
}

void print_for_display(const char* text, std::FILE* stream) {
  const bool utf8 = locale_is_utf8();
  EscapeState state;
  // Room for the finish too: every byte of the text comes out once, at
  // most four bytes wide, whether in a block or at the finish.
  char shown[escaped_capacity(PRINT_BLOCK)];
  std::size_t left = std::strlen(text);
  for (;;) {
    const std::size_t size = left < PRINT_BLOCK ? left : PRINT_BLOCK;
    std::size_t written = escape_for_display(text, size, utf8, state, shown);
    text += size;
    left -= size;
    if (left == 0) written += finish_escape(utf8, state, shown + written);
    if (written > 0) std::fwrite(shown, 1, written, stream);
    if (left == 0) return;
  }
}

}  // namespace peelarc

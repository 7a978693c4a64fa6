#pragma once

// glyphwall's settings record and mark strings: what its flags set and its
// banners are drawn under, with the values each field takes.

#include <cstdint>

namespace glyphwall {

constexpr int MAX_WIDTH = 225;  // widest page, in columns
constexpr int MAX_MARKS = 30;   // longest mark string, in characters

// The values the fields below take; each flag sets one of them.
constexpr std::int32_t POSITIVE = 128;  // polarity: mark where the glyph has ink
constexpr std::int32_t NEGATIVE = 0;    // polarity: mark where it has none
// justify_shift: the free columns shifted right by this many places lead
// the banner. Left gives nothing, since there are always fewer than 256.
constexpr std::int32_t JUSTIFY_LEFT = 8;
constexpr std::int32_t JUSTIFY_CENTRED = 1;
constexpr std::int32_t JUSTIFY_RIGHT = 0;
// tall_mask and fat_mask: a cell row or column whose number ANDed with the
// mask is not 0 is printed twice, so rows and columns 1 to 7 are doubled.
constexpr std::int32_t DOUBLED = 7;
constexpr std::int32_t SINGLE = 0;
// jammed: a jammed cell leaves out its top row and left column, so the
// cell's first row and column are this number (and its width 9 less it).
constexpr std::int32_t JAMMED = 1;
constexpr std::int32_t OPEN = 0;
// expand: big letters, or the text itself on one line.
constexpr std::int32_t EXPANDED = 1;
constexpr std::int32_t ECHOED = 0;
// uppercase: marking characters taken from the text upper-cased or as they are.
constexpr std::int32_t UPPERCASE = 1;
constexpr std::int32_t AS_IS = 0;
// mark_with_text: the banner marked with its own text, or as the marks say.
constexpr std::int32_t MARKED_WITH_TEXT = 1;
constexpr std::int32_t MARKED_AS_SET = 0;

// What the flags set and the composition reads, field order as a global
// step copies it.
struct BannerSettings {
  std::int32_t width;           // page width, 1 to MAX_WIDTH
  std::int32_t indent;          // blanks ahead of the banner in every line, >= 0
  std::int32_t blank_lines;     // lines before the banner (and, if positive, at the end of the run)
  std::int32_t polarity;        // POSITIVE or NEGATIVE
  std::int32_t jammed;          // JAMMED leaves out the cell's top row and left column, OPEN keeps them
  std::int32_t justify_shift;   // JUSTIFY_LEFT, JUSTIFY_CENTRED or JUSTIFY_RIGHT
  std::int32_t tall_mask;       // DOUBLED prints cell rows 1 to 7 twice, SINGLE once
  std::int32_t fat_mask;        // DOUBLED writes cell columns 1 to 7 twice, SINGLE once
  std::int32_t expand;          // EXPANDED big letters, ECHOED the text itself on one line
  std::int32_t uppercase;       // UPPERCASE upper-cases marking characters taken from the text, AS_IS not
  std::int32_t mark_with_text;  // MARKED_WITH_TEXT marks the banner with its own text, MARKED_AS_SET not

  // Field by field, as the composition reads them.
  bool operator==(const BannerSettings&) const = default;
};

inline constexpr BannerSettings BUILT_IN_SETTINGS = {
    80, 0, 0, POSITIVE, OPEN, JUSTIFY_LEFT, SINGLE, SINGLE, EXPANDED, UPPERCASE, MARKED_AS_SET,
};

// The characters a mark string keeps: the printable ones other than blank.
inline bool is_mark_character(unsigned char c) { return c >= 0x21 && c <= 0x7E; }

// The marking character a text character c gives: a to z upper-cased when
// uppercase is set (the uppercase field), any other as it is.
inline unsigned char upper_if(bool uppercase, unsigned char c) {
  return uppercase && c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The marking characters in force. active_marks always points at one of
// the two buffers; an empty active string means each character marks itself.
struct MarkState {
  char global_marks[MAX_MARKS + 1] = {};
  char working_marks[MAX_MARKS + 1] = {};
  char* active_marks = global_marks;
  int mark_start = 0;  // where the next output line takes its first mark

  MarkState() = default;
  // A copy would point into the original's buffers.
  MarkState(const MarkState&) = delete;
  MarkState& operator=(const MarkState&) = delete;
};

// Everything the flags change over a run, at its built-in values until
// the run changes it: the two instances of the record and the marks.
struct RunSettings {
  BannerSettings default_settings = BUILT_IN_SETTINGS;
  BannerSettings working_settings = BUILT_IN_SETTINGS;
  MarkState marks;
};

}  // namespace glyphwall

#pragma once

#include <cstdint>

namespace glyphwall {

constexpr int MAX_WIDTH = 225;  // widest page, in columns
constexpr int MAX_MARKS = 30;   // longest mark string, in characters

// What the flags set and the composition reads, field order as a global
// step copies it.
struct BannerSettings {
  std::int32_t width;           // page width, 1 to MAX_WIDTH
  std::int32_t indent;          // blanks ahead of the banner in every line, >= 0
  std::int32_t blank_lines;     // lines before the banner (and, if positive, at the end of the run)
  std::int32_t polarity;        // 128 marks set dots, 0 marks clear dots
  std::int32_t jammed;          // 1 leaves out the cell's top row and left column
  std::int32_t justify_shift;   // right shift of the free columns: 8 left, 1 centred, 0 right
  std::int32_t tall_mask;       // 7 prints cell rows 1 to 7 twice
  std::int32_t fat_mask;        // 7 writes cell columns 1 to 7 twice
  std::int32_t expand;          // 1 big letters, 0 the text itself on one line
  std::int32_t uppercase;       // 1 upper-cases marking characters taken from the text
  std::int32_t mark_with_text;  // 1 marks the banner with its own text
};

inline constexpr BannerSettings BUILT_IN_SETTINGS = {80, 0, 0, 128, 0, 8, 0, 0, 1, 1, 0};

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

// Built-in values: empty strings, the global one active, start at 0.
void reset_marks(MarkState& marks);

// The run's own instances.
extern BannerSettings default_settings;
extern BannerSettings working_settings;
extern MarkState mark_state;

// Puts the run's instances back to their built-in values.
void reset_settings();

}  // namespace glyphwall

/*
 * Global settings and marks, with resets that return them to the state they start in.
 */
#include "big_banner/settings.h"

namespace glyphwall {

BannerSettings default_settings = BUILT_IN_SETTINGS;
BannerSettings working_settings = BUILT_IN_SETTINGS;
MarkState mark_state;

void reset_marks(MarkState& marks) {
  // A leading NUL empties a string; bytes behind it stay.
  marks.global_marks[0] = '\0';
  marks.working_marks[0] = '\0';
  marks.active_marks = marks.global_marks;
  marks.mark_start = 0;
}

void reset_settings() {
  default_settings = BUILT_IN_SETTINGS;
  working_settings = BUILT_IN_SETTINGS;
  reset_marks(mark_state);
}

}  // namespace glyphwall

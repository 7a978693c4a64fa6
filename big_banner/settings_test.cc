#include "big_banner/settings.h"

#include <gtest/gtest.h>

namespace {

using namespace glyphwall;

TEST(Settings, BuiltInValues) {
  const BannerSettings& s = BUILT_IN_SETTINGS;
  EXPECT_EQ(s.width, 80);
  EXPECT_EQ(s.indent, 0);
  EXPECT_EQ(s.blank_lines, 0);
  EXPECT_EQ(s.polarity, 128);
  EXPECT_EQ(s.jammed, 0);
  EXPECT_EQ(s.justify_shift, 8);
  EXPECT_EQ(s.tall_mask, 0);
  EXPECT_EQ(s.fat_mask, 0);
  EXPECT_EQ(s.expand, 1);
  EXPECT_EQ(s.uppercase, 1);
  EXPECT_EQ(s.mark_with_text, 0);
  EXPECT_EQ(sizeof(BannerSettings), 11 * sizeof(std::int32_t));
}

TEST(Settings, ResetRestoresEverythingTheRunChanges) {
  working_settings.width = 3;
  default_settings.polarity = 0;
  mark_state.global_marks[0] = 'A';
  mark_state.global_marks[1] = '\0';
  mark_state.working_marks[0] = 'B';
  mark_state.active_marks = mark_state.working_marks;
  mark_state.mark_start = 7;
  reset_settings();
  EXPECT_EQ(working_settings.width, 80);
  EXPECT_EQ(default_settings.polarity, 128);
  EXPECT_STREQ(mark_state.global_marks, "");
  EXPECT_STREQ(mark_state.working_marks, "");
  EXPECT_EQ(mark_state.active_marks, mark_state.global_marks);
  EXPECT_EQ(mark_state.mark_start, 0);
}

TEST(Settings, FreshMarkStateIsSelfMarkingOnTheGlobalString) {
  MarkState marks;
  EXPECT_EQ(marks.active_marks, marks.global_marks);
  EXPECT_STREQ(marks.active_marks, "");
  EXPECT_EQ(marks.mark_start, 0);
}

}  // namespace

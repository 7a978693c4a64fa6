#include "big_banner/settings.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace glyphwall;

TEST(Settings, BuiltInValues) {
  const BannerSettings& s = BUILT_IN_SETTINGS;
  EXPECT_EQ(s.width, 80);
  EXPECT_EQ(s.indent, 0);
  EXPECT_EQ(s.blank_lines, 0);
  EXPECT_EQ(s.polarity, 128);  // POSITIVE
  EXPECT_EQ(s.jammed, 0);
  EXPECT_EQ(s.justify_shift, 8);
  EXPECT_EQ(s.tall_mask, 0);
  EXPECT_EQ(s.fat_mask, 0);
  EXPECT_EQ(s.expand, 1);
  EXPECT_EQ(s.uppercase, 1);
  EXPECT_EQ(s.mark_with_text, 0);
  EXPECT_EQ(sizeof(BannerSettings), 11 * sizeof(std::int32_t));
}

TEST(Settings, FreshRunSettingsHoldTheBuiltInState) {
  const RunSettings settings;
  EXPECT_EQ(std::memcmp(&settings.default_settings, &BUILT_IN_SETTINGS, sizeof BUILT_IN_SETTINGS), 0);
  EXPECT_EQ(std::memcmp(&settings.working_settings, &BUILT_IN_SETTINGS, sizeof BUILT_IN_SETTINGS), 0);
  EXPECT_STREQ(settings.marks.working_marks, "");
}

TEST(Settings, FreshMarkStateIsSelfMarkingOnTheGlobalString) {
  MarkState marks;
  EXPECT_EQ(marks.active_marks, marks.global_marks);
  EXPECT_STREQ(marks.active_marks, "");
  EXPECT_EQ(marks.mark_start, 0);
}

}  // namespace

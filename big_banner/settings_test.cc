/*
 * Pins the built-in settings, the numbers behind the named values, record comparison and a run's
 * starting state. Tests read constants or build their own objects, never the globals, so their
 * order does not matter.
 */
#include "big_banner/settings.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace glyphwall;

TEST(Settings, BuiltInValues) {
  const BannerSettings& s = BUILT_IN_SETTINGS;
  EXPECT_EQ(s.width, 80);
  EXPECT_EQ(s.indent, 0);
  EXPECT_EQ(s.blank_lines, 0);
  EXPECT_EQ(s.polarity, POSITIVE);
  EXPECT_EQ(s.jammed, OPEN);
  EXPECT_EQ(s.justify_shift, JUSTIFY_LEFT);
  EXPECT_EQ(s.tall_mask, SINGLE);
  EXPECT_EQ(s.fat_mask, SINGLE);
  EXPECT_EQ(s.expand, EXPANDED);
  EXPECT_EQ(s.uppercase, UPPERCASE);
  EXPECT_EQ(s.mark_with_text, MARKED_AS_SET);
  // Eleven fields of four bytes without padding: a field added to the record fails here until its
  // built-in value is checked above too.
  EXPECT_EQ(sizeof(BannerSettings), 11 * sizeof(std::int32_t));
}

// The values the composition computes with: a shift of the free columns,
// a mask of row and column numbers, a cell's first row and column.
TEST(Settings, ValuesTheCompositionComputesWith) {
  // With 20 free columns, shifts of 8, 1 and 0 give 0, 10 and 20 leading blanks.
  const struct {
    std::int32_t value, number;
  } cases[] = {
      {POSITIVE, 128}, {NEGATIVE, 0},   {JUSTIFY_LEFT, 8}, {JUSTIFY_CENTRED, 1}, {JUSTIFY_RIGHT, 0},
      {DOUBLED, 7},    {SINGLE, 0},     {JAMMED, 1},       {OPEN, 0},            {EXPANDED, 1},
      {ECHOED, 0},     {UPPERCASE, 1},  {AS_IS, 0},        {MARKED_WITH_TEXT, 1}, {MARKED_AS_SET, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.number);
}

TEST(Settings, RecordsCompareFieldByField) {
  BannerSettings other = BUILT_IN_SETTINGS;
  EXPECT_TRUE(other == BUILT_IN_SETTINGS);
  other.mark_with_text = MARKED_WITH_TEXT;  // the last field
  EXPECT_FALSE(other == BUILT_IN_SETTINGS);
  other = BUILT_IN_SETTINGS;
  other.width = 81;  // the first
  // C++20 derives != from the defaulted ==.
  EXPECT_TRUE(other != BUILT_IN_SETTINGS);
}

TEST(Settings, FreshRunSettingsHoldTheBuiltInState) {
  const RunSettings settings;
  EXPECT_TRUE(settings.default_settings == BUILT_IN_SETTINGS);
  EXPECT_TRUE(settings.working_settings == BUILT_IN_SETTINGS);
  EXPECT_STREQ(settings.marks.working_marks, "");
}

TEST(Settings, FreshMarkStateIsSelfMarkingOnTheGlobalString) {
  MarkState marks;
  // Compares addresses: both buffers start empty, so their text could not tell which one is
  // active.
  EXPECT_EQ(marks.active_marks, marks.global_marks);
  EXPECT_STREQ(marks.active_marks, "");
  EXPECT_EQ(marks.mark_start, 0);
}

}  // namespace

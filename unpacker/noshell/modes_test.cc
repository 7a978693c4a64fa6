/*
 * Checks chmod modes and touch times against tables of inputs with known results, including forms
 * that must be refused. The mode cases run under umask 022, which is what sets clauses naming no
 * one apart from those naming a class. The time cases first fix the time zone, because the parsers
 * work in local time.
 */
#include "unpacker/noshell/modes.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace peelarc::noshell {
namespace {

TEST(ChmodMode, GivesWhatChmodGives) {
  // "-w" on 0666 gives 0466, not 0444, as the umask shields the group and other bits; "go-w" names
  // its classes and is not limited.
  struct Case {
    const char* mode;
    mode_t current;
    bool directory;
    mode_t result;
  } cases[] = {
      {"0644", 0777, false, 0644},
      {"755", 0, false, 0755},
      {"4755", 0644, false, 04755},
      {"u=rw,g=r,o=", 0777, false, 0640},
      {"u=rwx,g=r,o=", 0, false, 0740},
      {"+x", 0644, false, 0755},
      {"a+x", 0600, false, 0711},
      {"-w", 0644, false, 0444},
      {"-w", 0666, false, 0466},
      {"go-w", 0666, false, 0644},
      {"u+x,g-r", 0644, false, 0704},
      {"=r", 0777, false, 0444},
      {"o=u", 0740, false, 0747},
      {"a-x,u+X", 0644, false, 0644},
      {"u+X", 0644, true, 0744},
      {"u+X", 0654, false, 0754},
      {"u+s", 0755, false, 04755},
      {"g+s", 0755, true, 02755},
      {"+t", 0755, true, 01755},
      {"u=rw", 04755, false, 0655},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    mode_t result = 0;
    ASSERT_TRUE(apply_chmod_mode(c.mode, c.current, c.directory, 022, &result));
    EXPECT_EQ(result, c.result);
  }
  // Refused for different reasons: no operator in "" and "u", a fifth digit in "77777", an empty
  // last clause in "u=rw,".
  for (const char* bad : {"", "8", "77777", "u", "x", "u+q", "u=rw,", "u+rw.g"}) {
    SCOPED_TRACE(bad);
    mode_t result;
    EXPECT_FALSE(apply_chmod_mode(bad, 0644, false, 022, &result));
  }
  mode_t result;
  bool kept;
  ASSERT_TRUE(apply_chmod_mode("+w", 0444, false, 022, &result, &kept));
  EXPECT_EQ(result, 0644u);
  EXPECT_FALSE(kept);
  // The umask keeps what a "-" naming no one would take away, and says so.
  ASSERT_TRUE(apply_chmod_mode("-w", 0666, false, 022, &result, &kept));
  EXPECT_TRUE(kept);
  // Group and others hold no write bit in 0644, so the umask has nothing to keep.
  ASSERT_TRUE(apply_chmod_mode("-w", 0644, false, 022, &result, &kept));
  EXPECT_FALSE(kept);
  EXPECT_TRUE(has_set_id(04755));
  EXPECT_TRUE(has_set_id(02000));
  EXPECT_FALSE(has_set_id(01777));
}

TEST(TouchTimes, ReadBothFormsInLocalTime) {
  // Makes local time UTC, so the expected seconds hold on every machine.
  setenv("TZ", "UTC0", 1);
  tzset();
  struct Case {
    const char* text;
    bool old_form;
    // -2 stands for a stamp that must be read but whose value is not compared.
    std::time_t when;  // -1: not a time
  } cases[] = {
      {"0312142590", true, 637251900},
      {"0101000070", true, 0},
      {"0101000068", true, 3092601600},
      {"12312359", true, 1041379140},  // the year of "now" below
      {"1332142590", true, -1},
      {"0231120090", true, -1},
      {"031214259", true, -1},
      {"200001020304.05", false, 946782245},
      {"199001011200", false, 631195200},
      {"9001011200", false, 631195200},
      {"01011200", false, -2},  // this year: checked apart
      {"2000010203041", false, -1},
      {"200001020304.5", false, -1},
  };
  // Reaches only the old form, where it supplies a missing year; parse_touch_stamp asks the clock
  // itself, so its yearless case has no fixed answer.
  const std::time_t now = 1009843200;  // 2002-01-01
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::time_t when = 0;
    const bool read = c.old_form ? parse_old_touch_time(c.text, now, &when) : parse_touch_stamp(c.text, &when);
    if (c.when == -1) {
      EXPECT_FALSE(read);
    } else if (c.when >= 0) {
      ASSERT_TRUE(read);
      EXPECT_EQ(when, c.when);
    } else {
      EXPECT_TRUE(read);
    }
  }
  EXPECT_TRUE(looks_like_old_touch_time("0312142590"));
  EXPECT_TRUE(looks_like_old_touch_time("03121425"));
  EXPECT_FALSE(looks_like_old_touch_time("031214259"));
  EXPECT_FALSE(looks_like_old_touch_time("0312142a"));
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace peelarc::noshell

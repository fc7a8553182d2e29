/*
 * Checks FormatDate and FormatTime against fixed times and a default LocaleFormats, so the results
 * do not depend on the regional settings of the PC that runs them. Tables of pictures cover the
 * common cases, and single checks after them cover years, weekdays and designators.
 */
#include "platform/win32/locale_format.h"

#include <gtest/gtest.h>

namespace quaylink::win32 {
namespace {

LocalTime At(int year, int month, int day, int hour, int minute, int second) {
  LocalTime time;
  time.year = year;
  time.month = month;
  time.day = day;
  time.hour = hour;
  time.minute = minute;
  time.second = second;
  return time;
}

TEST(LocaleFormat, DatePictures) {
  LocaleFormats formats;
  // A single-digit day and month, so that padded and unpadded pictures give different texts.
  const LocalTime time = At(1999, 1, 6, 15, 7, 8);  // a Wednesday
  struct Case {
    const char* picture;
    const char* text;
  } cases[] = {
      {"M/d/yy", "1/6/99"},          // the fallback
      {"M/d/yyyy", "1/6/1999"},      // en-US
      {"dd.MM.yyyy", "06.01.1999"},  // de-DE
      {"yyyy-MM-dd", "1999-01-06"},  // sv-SE
      {"y/M/d", "99/1/6"},           //
      {"d MMM yyyy", "6 Jan 1999"},  //
      {"dddd, MMMM d", "Wednesday, January 6"},
      {"ddd dd", "Wed 06"},
      {"'day' d 'of' M", "day 6 of 1"},  // quoted text is copied
      {"d''M", "6'1"},                   // '' is one quote
      {"'unclosed d", "unclosed d"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDate(c.picture, time, formats), c.text) << c.picture;
  // 2005 % 100 is 5, so this fails if the padding to two digits is lost.
  EXPECT_EQ(FormatDate("yy", At(2005, 3, 4, 0, 0, 0), formats), "05");
  EXPECT_EQ(FormatDate("M/d/yyyy", At(2200, 3, 4, 0, 0, 0), formats), "3/4/2200");
  // A leap day in a century year that is a leap year: February counts with 1999, the sum is 2515
  // and leaves 2, Tuesday.
  EXPECT_EQ(FormatDate("dddd", At(2000, 2, 29, 0, 0, 0), formats), "Tuesday");
  // The sum 2541 leaves 0, the Sunday that has to wrap round to the last index, 6.
  EXPECT_EQ(FormatDate("dddd", At(2026, 12, 20, 0, 0, 0), formats), "Sunday");
}

TEST(LocaleFormat, TimePictures) {
  LocaleFormats formats;
  // Differs from the lower-case fallbacks, which shows that the designators come from `formats`.
  formats.am = "AM";
  formats.pm = "PM";
  struct Case {
    const char* picture;
    LocalTime time;
    const char* text;
  } cases[] = {
      {"h:mm:ss tt", At(1999, 1, 16, 15, 7, 8), "3:07:08 PM"},
      {"h:mm:ss tt", At(1999, 1, 16, 0, 5, 0), "12:05:00 AM"},   // midnight hour
      {"h:mm:ss tt", At(1999, 1, 16, 12, 0, 2), "12:00:02 PM"},  // noon
      {"hh:mm:ss t", At(1999, 1, 16, 9, 5, 4), "09:05:04 A"},
      {"HH:mm:ss", At(1999, 1, 16, 9, 5, 4), "09:05:04"},
      {"H.m.s", At(1999, 1, 16, 9, 5, 4), "9.5.4"},
      {"tt h 'Uhr'", At(1999, 1, 16, 23, 59, 58), "PM 11 Uhr"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatTime(c.picture, c.time, formats), c.text) << c.picture;
  // The fallback texts.
  EXPECT_EQ(FormatTime(LocaleFormats().long_time, At(1999, 1, 16, 15, 7, 8), LocaleFormats()),
            "3:07:08 pm");
  formats.pm = "";  // a 24-hour locale may have no designators
  // The space before tt belongs to the picture and stays, though the designator adds nothing.
  EXPECT_EQ(FormatTime("HH:mm tt", At(1999, 1, 16, 15, 7, 8), formats), "15:07 ");
}

}  // namespace
}  // namespace quaylink::win32

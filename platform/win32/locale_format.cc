/*
 * Reads the user's Windows date and time formats and writes dates and times by them.
 * ReadLocaleFormats() collects the pictures and names once; FormatDate() and FormatTime() then
 * work only from their arguments and make no system calls. Both hand their picture to Expand(),
 * which deals with quoting and runs of letters and calls back for the text of each run. An item
 * Windows can't supply keeps the value LocaleFormats starts with.
 */
#include "platform/win32/locale_format.h"

#include <cstddef>
#include <functional>

#include "platform/win32/windows_api.h"

namespace quaylink::win32 {

namespace {

// Reads one locale item into `*value`; keeps it when the PC has none.
void ReadItem(LCTYPE item, std::string* value) {
  char buffer[256];
  int length = GetLocaleInfoA(LOCALE_USER_DEFAULT, item, buffer, sizeof buffer);
  // The returned length counts the closing NUL, hence the - 1. It is 0 on failure, which includes
  // a text too long for the buffer.
  if (length > 0) *value = std::string(buffer, static_cast<size_t>(length - 1));
}

// The sign is not counted in `digits`: -5 with 2 digits gives "-05".
std::string Number(int value, int digits) {
  std::string text = std::to_string(value < 0 ? -value : value);
  while (static_cast<int>(text.size()) < digits) text.insert(text.begin(), '0');
  return value < 0 ? "-" + text : text;
}

// 0 for Monday .. 6 for Sunday, in the proleptic Gregorian calendar.
int DayOfWeek(int year, int month, int day) {
  static const int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count as the end of the year before, which puts the leap day last. For 29
  // February 2024 the sum is 2023 + 505 - 20 + 5 + 3 + 29 = 2545, remainder 4, Thursday counted
  // from Sunday; the return line turns that into 3, counted from Monday.
  if (month < 3) year -= 1;
  int sunday_first =
      (year + year / 4 - year / 100 + year / 400 + kOffsets[(month - 1) % 12] + day) % 7;
  if (sunday_first < 0) sunday_first += 7;
  return (sunday_first + 6) % 7;
}

// Walks `picture`: quoted text and other characters are copied, each run of
// one of `letters` is replaced by `part(letter, run_length)`.
std::string Expand(const std::string& picture, const std::string& letters,
                   const std::function<std::string(char, int)>& part) {
  std::string out;
  for (size_t at = 0; at < picture.size();) {
    char c = picture[at];
    // Two quotes outside quoted text are one literal quote, so this test must come before the one
    // that opens a quotation.
    if (c == '\'' && at + 1 < picture.size() && picture[at + 1] == '\'') {
      out += '\'';
      at += 2;
      continue;
    }
    if (c == '\'') {
      ++at;
      // A quotation that is never closed runs to the end of the picture.
      while (at < picture.size()) {
        if (picture[at] == '\'') {
          if (at + 1 < picture.size() && picture[at + 1] == '\'') {
            out += '\'';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        out += picture[at++];
      }
      continue;
    }
    if (letters.find(c) == std::string::npos) {
      out += c;
      ++at;
      continue;
    }
    size_t run = 1;
    while (at + run < picture.size() && picture[at + run] == c) ++run;
    // The run length picks the form: "dddd" makes one call with 4, not four calls with 1.
    out += part(c, static_cast<int>(run));
    at += run;
  }
  return out;
}

}  // namespace

LocaleFormats ReadLocaleFormats() {
  LocaleFormats formats;
  ReadItem(LOCALE_SSHORTDATE, &formats.short_date);
  ReadItem(LOCALE_STIMEFORMAT, &formats.long_time);
  ReadItem(LOCALE_S1159, &formats.am);
  ReadItem(LOCALE_S2359, &formats.pm);
  // The name constants are consecutive and begin with Monday, which is the order DayOfWeek()
  // counts in.
  for (LCTYPE i = 0; i < 7; ++i) {
    ReadItem(LOCALE_SDAYNAME1 + i, &formats.day_names[i]);
    ReadItem(LOCALE_SABBREVDAYNAME1 + i, &formats.short_day_names[i]);
  }
  for (LCTYPE i = 0; i < 12; ++i) {
    ReadItem(LOCALE_SMONTHNAME1 + i, &formats.month_names[i]);
    ReadItem(LOCALE_SABBREVMONTHNAME1 + i, &formats.short_month_names[i]);
  }
  return formats;
}

std::string FormatDate(const std::string& picture, const LocalTime& time,
                       const LocaleFormats& formats) {
  // A month outside 1 to 12 falls back to the first name, which keeps the index within the table.
  size_t month_index =
      time.month >= 1 && time.month <= 12 ? static_cast<size_t>(time.month - 1) : 0;
  return Expand(picture, "dMy", [&](char letter, int run) -> std::string {
    switch (letter) {
      case 'd': {
        if (run <= 2) return Number(time.day, run);
        size_t day_index = static_cast<size_t>(DayOfWeek(time.year, time.month, time.day));
        return run == 3 ? formats.short_day_names[day_index] : formats.day_names[day_index];
      }
      case 'M':
        if (run <= 2) return Number(time.month, run);
        return run == 3 ? formats.short_month_names[month_index] : formats.month_names[month_index];
      default:  // 'y'
        // Adding 100 keeps the remainder from being negative. The year 2005 gives "5" for y and
        // "05" for yy.
        if (run <= 2) return Number(((time.year % 100) + 100) % 100, run);
        return Number(time.year, 4);
    }
  });
}

std::string FormatTime(const std::string& picture, const LocalTime& time,
                       const LocaleFormats& formats) {
  const std::string& designator = time.hour < 12 ? formats.am : formats.pm;
  return Expand(picture, "hHmst", [&](char letter, int run) -> std::string {
    int digits = run >= 2 ? 2 : 1;
    switch (letter) {
      case 'h':
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        return Number(time.hour % 12 == 0 ? 12 : time.hour % 12, digits);
      case 'H':
        return Number(time.hour, digits);
      case 'm':
        return Number(time.minute, digits);
      case 's':
        return Number(time.second, digits);
      default:  // 't'
        // An empty designator is fine here: substr(0, 1) of it is empty as well.
        return run == 1 ? designator.substr(0, 1) : designator;
    }
  });
}

}  // namespace quaylink::win32

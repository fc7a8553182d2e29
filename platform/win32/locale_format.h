// The PC's regional date and time formats, and our formatter for them.
//
// The short date and long time formats are Windows picture strings ("M/d/yyyy",
// "h:mm:ss tt", "dd.MM.yyyy", "HH:mm:ss"): runs of d, M, y (date) and h, H, m,
// s, t (time) stand for the parts, text in single quotes is copied ('' is a
// quote), every other character is copied as it is. They are read once when
// the platform is made and applied to every entry of a listing.
#ifndef QUAYLINK_PLATFORM_WIN32_LOCALE_FORMAT_H_
#define QUAYLINK_PLATFORM_WIN32_LOCALE_FORMAT_H_

#include <array>
#include <string>

#include "platform/platform.h"

namespace quaylink::win32 {

struct LocaleFormats {
  // The formats used where the PC supplies none: 1/16/99 and 3:07:08 pm.
  std::string short_date = "M/d/yy";
  std::string long_time = "h:mm:ss tt";
  std::string am = "am";
  std::string pm = "pm";
  // Monday first, as the regional settings number them.
  std::array<std::string, 7> day_names = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                          "Friday", "Saturday", "Sunday"};
  std::array<std::string, 7> short_day_names = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  std::array<std::string, 12> month_names = {"January",   "February", "March",    "April",
                                             "May",       "June",     "July",     "August",
                                             "September", "October",  "November", "December"};
  std::array<std::string, 12> short_month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
};

// The formats of the user's regional settings (GetLocaleInfoA); each item the
// PC does not supply keeps its fallback.
LocaleFormats ReadLocaleFormats();

// `time` in the date picture `picture`: d dd (day), ddd dddd (day name), M MM
// (month), MMM MMMM (month name), y yy (two-digit year), yyyy (full year).
std::string FormatDate(const std::string& picture, const LocalTime& time,
                       const LocaleFormats& formats);

// `time` in the time picture `picture`: h hh (12-hour clock), H HH (24-hour
// clock), m mm, s ss, t (first character of the designator), tt (designator).
std::string FormatTime(const std::string& picture, const LocalTime& time,
                       const LocaleFormats& formats);

}  // namespace quaylink::win32

#endif  // QUAYLINK_PLATFORM_WIN32_LOCALE_FORMAT_H_

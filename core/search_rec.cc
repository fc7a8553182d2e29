/*
 * Turns a found directory entry into a search record and its last-write time into text.
 * FillSearchRec keeps that time packed and unpacked, EntryDateTime picks the form that can be
 * shown, and DateTimeText words it through the platform.
 */
#include "core/search_rec.h"

namespace quaylink {

namespace {

constexpr int kFirstDosYear = 1980;
// The packed year has seven bits, so 127 is the largest offset.
constexpr int kLastDosYear = 1980 + 127;

}  // namespace

uint32_t PackDosDateTime(const LocalTime& time) {
  if (time.year < kFirstDosYear || time.year > kLastDosYear) return 0;
  // For 1999-01-16 this is 19 << 9 | 1 << 5 | 16 = 9728 + 32 + 16 = 9776.
  uint32_t date = (static_cast<uint32_t>(time.year - kFirstDosYear) << 9) |
                  (static_cast<uint32_t>(time.month & 15) << 5) |
                  static_cast<uint32_t>(time.day & 31);
  uint32_t clock = (static_cast<uint32_t>(time.hour & 31) << 11) |
                   (static_cast<uint32_t>(time.minute & 63) << 5) |
                   static_cast<uint32_t>((time.second / 2) & 31);
  return (date << 16) | clock;
}

LocalTime UnpackDosDateTime(uint32_t packed) {
  LocalTime time;
  uint32_t date = packed >> 16;
  uint32_t clock = packed & 0xFFFF;
  time.year = kFirstDosYear + static_cast<int>(date >> 9);
  time.month = static_cast<int>((date >> 5) & 15);
  time.day = static_cast<int>(date & 31);
  time.hour = static_cast<int>(clock >> 11);
  time.minute = static_cast<int>((clock >> 5) & 63);
  time.second = static_cast<int>(clock & 31) * 2;
  return time;
}

void FillSearchRec(SearchRec& rec, const SearchEntry& entry) {
  rec.EntryName = entry.name;
  rec.EntryAttributes = entry.attributes;
  rec.EntrySize = static_cast<int32_t>(static_cast<uint32_t>(entry.size & 0xFFFFFFFFu));
  rec.EntryFullSize = entry.size;
  rec.EntryTime = PackDosDateTime(entry.last_write);
  rec.EntryLocalTime = entry.last_write;
}

LocalTime EntryDateTime(const SearchRec& rec) {
  const LocalTime& local = rec.EntryLocalTime;
  if (local.year >= kFirstDosYear && local.year <= kLastDosYear) {
    return UnpackDosDateTime(rec.EntryTime);
  }
  // Outside the packed range EntryTime is 0, which would unpack as month 0 of 1980. The unpacked
  // time serves instead, rounded down to even seconds like a packed one.
  LocalTime time = local;
  time.second -= time.second % 2;
  return time;
}

std::string DateTimeText(Platform& platform, const LocalTime& time) {
  std::string text = platform.ShortDateText(time);
  if (time.hour != 0 || time.minute != 0 || time.second != 0) {
    text += ' ';
    text += platform.LongTimeText(time);
  }
  return text;
}

}  // namespace quaylink

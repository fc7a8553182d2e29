// The directory search record shared by DIR and DOWNLOAD, and what both make
// of an entry: its packed DOS time and the date text the PC shows for it.
#ifndef QUAYLINK_CORE_SEARCH_REC_H_
#define QUAYLINK_CORE_SEARCH_REC_H_

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace quaylink {

// The directory search record shared by DIR and DOWNLOAD.
struct SearchRec {
  std::string EntryName;
  uint32_t EntryAttributes = 0;
  int32_t EntrySize = 0;       // low 32 bits of the size
  uint64_t EntryFullSize = 0;  // the whole size, for sizes of 2^31 and more
  uint32_t EntryTime = 0;      // packed DOS date (high 16 bits) and time
  LocalTime EntryLocalTime;    // the same time unpacked, also out of range
  std::unique_ptr<DirectorySearch> SearchHandle;
};

// Packs a local time in the DOS form: date in the high 16 bits (year - 1980,
// month, day), time in the low 16 bits (hour, minute, second / 2). Years
// outside 1980..2107 do not fit and give 0.
uint32_t PackDosDateTime(const LocalTime& time);
// The inverse of PackDosDateTime (seconds come out even).
LocalTime UnpackDosDateTime(uint32_t packed);

// Fills the entry fields of `rec` from one delivered entry: name, attributes,
// EntrySize = the low 32 bits of the size, EntryFullSize = the whole size,
// EntryTime = the packed last-write time (0 when its year does not fit) and
// EntryLocalTime = the last-write time unpacked, kept also out of range.
// SearchHandle is left alone.
void FillSearchRec(SearchRec& rec, const SearchEntry& entry);

// The last-write time of `rec` as the date column shows it: the packed time
// where it holds one, else the unpacked time with its seconds made even.
LocalTime EntryDateTime(const SearchRec& rec);

// The date-time text of an entry: the platform's short date, then " " and its
// long time unless hour, minute and second are all 0.
std::string DateTimeText(Platform& platform, const LocalTime& time);

}  // namespace quaylink

#endif  // QUAYLINK_CORE_SEARCH_REC_H_

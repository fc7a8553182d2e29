/*
 * Checks DOS time packing at both ends of its year range, and a search record whose time and size
 * exceed the packed fields.
 */
#include "core/search_rec.h"

#include <gtest/gtest.h>

namespace quaylink {
namespace {

TEST(DosDateTime, PacksAndKeepsOutOfRange) {
  LocalTime t{1999, 1, 16, 15, 7, 9};
  uint32_t packed = PackDosDateTime(t);
  // Nine seconds are stored as 9 / 2 = 4 and come back as 8.
  EXPECT_EQ(packed, ((19u << 9 | 1u << 5 | 16u) << 16) | (15u << 11 | 7u << 5 | 4u));
  LocalTime back = UnpackDosDateTime(packed);
  EXPECT_EQ(back.year, 1999);
  EXPECT_EQ(back.second, 8);  // two-second steps
  EXPECT_NE(PackDosDateTime(LocalTime{2107, 12, 31, 23, 59, 58}), 0u);
  EXPECT_EQ(PackDosDateTime(LocalTime{2108, 1, 1, 0, 0, 0}), 0u);
  EXPECT_EQ(PackDosDateTime(LocalTime{1979, 12, 31, 23, 59, 58}), 0u);

  // A 1970 entry cannot be packed, so EntryDateTime must fall back to the unpacked time and turn 3
  // seconds into 2.
  SearchRec rec;
  SearchEntry entry;
  entry.name = "old";
  entry.size = (uint64_t{5} << 30) + 7;
  entry.last_write = LocalTime{1970, 1, 2, 10, 0, 3};
  FillSearchRec(rec, entry);
  EXPECT_EQ(rec.EntryTime, 0u);
  EXPECT_EQ(rec.EntrySize, 1073741831);  // low 32 bits of 5 GiB + 7
  EXPECT_EQ(rec.EntryFullSize, entry.size);
  LocalTime shown = EntryDateTime(rec);
  EXPECT_EQ(shown.year, 1970);
  EXPECT_EQ(shown.hour, 10);
  EXPECT_EQ(shown.second, 2);
}

}  // namespace
}  // namespace quaylink

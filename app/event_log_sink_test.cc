#include "app/event_log_sink.h"

#include <gtest/gtest.h>

namespace quaylink {
namespace {

TEST(EventLogSinkTest, StampUnlessTheJournalStampsAndControlBytesShown) {
  std::tm tm{};
  tm.tm_year = 125;
  tm.tm_mon = 2;
  tm.tm_mday = 1;
  tm.tm_hour = 14;
  tm.tm_min = 2;
  tm.tm_sec = 11;
  tm.tm_isdst = -1;
  std::time_t when = std::mktime(&tm);
  EXPECT_EQ(LogLine("command: dir", true, when), "2025-03-01 14:02:11 command: dir\n");
  EXPECT_EQ(LogLine("command: dir", false, when), "command: dir\n");
  EXPECT_EQ(LogLine("command: erase a\x1b[2Jb\x7f", false, when),
            "command: erase a\\x1b[2Jb\\x7f\n");
  EXPECT_EQ(LogLine("UPLOAD \xe9t\xe9.txt", false, when), "UPLOAD \xe9t\xe9.txt\n");
}

}  // namespace
}  // namespace quaylink

#include "app/event_log_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/server_fixture.h"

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

// The events of "YYYY-MM-DD HH:MM:SS event" lines, in order; a line that is
// not stamped so shows as "unstamped".
std::vector<std::string> StampedEvents(const std::string& text) {
  std::vector<std::string> events;
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows text files
    bool stamped = line.size() > 20 && line[4] == '-' && line[7] == '-' && line[10] == ' ' &&
                   line[13] == ':' && line[16] == ':' && line[19] == ' ';
    events.push_back(stamped ? line.substr(20) : "unstamped");
  }
  return events;
}

// The log file: created when missing, appended to, one stamped line per
// event; a file that cannot be written costs the line, never the server.
TEST(EventLogSinkTest, FileLogAppendsStampedLinesAndSurvivesAnUnwritablePath) {
  testing::TempDir dir;
  dir.WriteFile("kept.log", "earlier line\n");
  for (const char* name : {"new.log", "kept.log"}) {
    SCOPED_TRACE(name);
    std::string before = dir.Exists(name) ? dir.ReadFile(name) : "";
    auto log = FileLog(dir.Path(name));
    log("start: COM2");
    log("command: erase a\x1b");
    std::string after = dir.ReadFile(name);
    ASSERT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(StampedEvents(after.substr(before.size())),
              (std::vector<std::string>{"start: COM2", "command: erase a\\x1b"}));
  }
  auto lost = FileLog(dir.Path("no such folder/x.log"));
  lost("command: dir");
  EXPECT_FALSE(dir.Exists("no such folder"));
}

// Logfile= puts the log in that file; without it standard error, the
// journal's when the program runs as a service.
TEST(EventLogSinkTest, LogfileSettingChoosesTheFile) {
  EventLogPlace place = ChooseEventLogPlace("/var/log/ql.log", false);
  EXPECT_FALSE(place.standard_error);
  EXPECT_EQ(place.path, "/var/log/ql.log");
  EXPECT_EQ(DescribeEventLogPlace(place), "/var/log/ql.log");
#ifndef _WIN32
  for (bool service : {false, true}) {
    place = ChooseEventLogPlace("", service);
    EXPECT_TRUE(place.standard_error);
    EXPECT_EQ(DescribeEventLogPlace(place), "standard error");
  }
#endif
}

}  // namespace
}  // namespace quaylink

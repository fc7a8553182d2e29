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
  EXPECT_EQ(LogLine("command: erase a\x1b[2Jb\x7f", false, when, LogEscapes::kBackslash),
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
    EXPECT_EQ(
        StampedEvents(after.substr(before.size())),
        (std::vector<std::string>{
            "start: COM2", std::string("command: erase a") +
                               (HostLogEscapes() == LogEscapes::kPercent ? "%1B" : "\\x1b")}));
  }
  auto lost = FileLog(dir.Path("no such folder/x.log"));
  lost("command: dir");
  EXPECT_FALSE(dir.Exists("no such folder"));
}

// Logfile= puts the log in that file.
TEST(EventLogSinkTest, LogfileSettingChoosesTheFile) {
  EventLogPlace place = ChooseEventLogPlace("/var/log/ql.log", false);
  EXPECT_FALSE(place.standard_error);
  EXPECT_EQ(place.path, "/var/log/ql.log");
  EXPECT_EQ(DescribeEventLogPlace(place), "/var/log/ql.log");
}

// Whatever a line holds, the log shows it so that a terminal reading the log
// acts on nothing, and so that no two events give the same line.
TEST(EventLogSinkTest, EveryControlATerminalActsOnIsShownAndTheRestStays) {
  struct Case {
    const char* what;
    std::string event;
    std::string shown;
  } cases[] = {
      {"8-bit CSI and OSC",
       "a\x9b"
       "2Jb\x9d"
       "0;t\x9c",
       "a\\x9b2Jb\\x9d0;t\\x9c"},
      {"every byte 128-159", "\x80\x8f\x90\x9f", "\\x80\\x8f\\x90\\x9f"},
      {"UTF-8 encoded C1 controls", "x\xc2\x80y\xc2\x9b", "x\\xc2\\x80y\\xc2\\x9b"},
      {"bidirectional overrides", "evil\xe2\x80\xaetxt.exe", "evil\\xe2\\x80\\xaetxt.exe"},
      {"every embedding and override", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad"},
      {"bidirectional isolates",
       "\xe2\x81\xa6"
       "a\xe2\x81\xa9",
       "\\xe2\\x81\\xa6"
       "a\\xe2\\x81\\xa9"},
      {"a backslash is doubled", "CHDIR C:\\sub\\x1b", "CHDIR C:\\\\sub\\\\x1b"},
      {"a typed escape and a real one differ", "\\x1b\x1b", "\\\\x1b\\x1b"},
      {"letters of UTF-8 stay", "\xc4\x80 \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\xc4\x80 \xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"neighbours of the controls stay", "\xc2\xa0\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5",
       "\xc2\xa0\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5"},
      {"code page 1252 letters stay", "\xe9\xe0\xff", "\xe9\xe0\xff"},
      {"a lead byte without its sequence",
       "\xc2"
       "A\xe2\x80",
       "\xc2"
       "A\xe2\\x80"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogLine(c.event, false, 0, LogEscapes::kBackslash), c.shown + "\n") << c.what;
  }
}

// Windows paths keep their backslashes; "%" leads the escapes there, and a
// "%" of the event is escaped itself, so that a line still reads one way.
TEST(EventLogSinkTest, PercentEscapesLeaveBackslashesAlone) {
  struct Case {
    const char* what;
    std::string event;
    std::string shown;
  } cases[] = {
      {"a path stays as it is", "start: \\\\.\\COM1 (COM1), settings C:\\Quaylink\\QUAYLINK.INI",
       "start: \\\\.\\COM1 (COM1), settings C:\\Quaylink\\QUAYLINK.INI"},
      {"control bytes", "a\x1b[2Jb\x7f\x9b", "a%1B[2Jb%7F%9B"},
      {"a percent sign is escaped", "100%", "100%25"},
      {"a typed escape and a real one differ", "%1B\x1b", "%251B%1B"},
      {"a hidden control's bytes", "evil\xe2\x80\xaetxt.exe", "evil%E2%80%AEtxt.exe"},
      {"letters stay", "\xe9t\xe9 \xc3\xa9", "\xe9t\xe9 \xc3\xa9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogLine(c.event, false, 0, LogEscapes::kPercent), c.shown + "\n") << c.what;
  }
#ifdef _WIN32
  EXPECT_EQ(HostLogEscapes(), LogEscapes::kPercent);
#else
  EXPECT_EQ(HostLogEscapes(), LogEscapes::kBackslash);
#endif
}

}  // namespace
}  // namespace quaylink

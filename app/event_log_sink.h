// Where the event log goes: standard error or a file, one line per event.
#ifndef QUAYLINK_APP_EVENT_LOG_SINK_H_
#define QUAYLINK_APP_EVENT_LOG_SINK_H_

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace quaylink {

// How a log line shows the bytes it must not pass on, so that a line reads
// one way only. kBackslash: "\xNN", and a backslash as "\\\\" (POSIX).
// kPercent: "%NN", and a percent sign as "%25", a backslash as itself
// (Windows, whose paths are full of backslashes and hold no control bytes).
enum class LogEscapes { kBackslash, kPercent };
// This OS's: kPercent on Windows, kBackslash elsewhere.
LogEscapes HostLogEscapes();

// One log line with its end: "2025-03-01 14:02:11 " and the event, or the
// event alone when `stamped` is false. Control bytes in the event (0-31,
// 127, 128-159) are shown escaped (upper-case hexadecimal with kPercent, as
// "%1B"; lower case with kBackslash, as "\x1b"), and so is each byte of a
// UTF-8 encoded C1 control (U+0080-U+009F) or bidirectional control
// (U+202A-U+202E, U+2066-U+2069), and the escape's own lead byte. Other
// text, valid UTF-8 and single bytes 160-255 alike, stays as it is.
std::string LogLine(std::string_view event, bool stamped, std::time_t now,
                    LogEscapes escapes = HostLogEscapes());

// Writes each event to standard error, time-stamped unless standard error is
// the journal (JOURNAL_STREAM set), which stamps lines itself.
std::function<void(std::string_view)> StandardErrorLog();

// Appends each event to the file at `path` as one time-stamped line. The
// file is opened for each line (created when missing) and closed at once, so
// every line is in the file as soon as it is written and the file may be
// moved away between two events. A line that cannot be written is lost; the
// server goes on.
std::function<void(std::string_view)> FileLog(std::string path);

// Where the log goes, by this OS's rule: the file `logfile` names when it is
// not empty; else standard error, on Windows only when the program has one
// and does not run as a service (`service`), else the default log file
// (created with its folder when missing).
struct EventLogPlace {
  bool standard_error = false;
  std::string path;  // when not standard error
};
EventLogPlace ChooseEventLogPlace(const std::string& logfile, bool service);

// The sink for a place, and the place as --check names it.
std::function<void(std::string_view)> EventLogSink(const EventLogPlace& place);
std::string DescribeEventLogPlace(const EventLogPlace& place);

}  // namespace quaylink

#endif  // QUAYLINK_APP_EVENT_LOG_SINK_H_

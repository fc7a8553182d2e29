// Where the event log goes: standard error, one line per event.
#ifndef QUAYLINK_APP_EVENT_LOG_SINK_H_
#define QUAYLINK_APP_EVENT_LOG_SINK_H_

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace quaylink {

// One log line with its end: "2025-03-01 14:02:11 " and the event, or the
// event alone when `stamped` is false. Control bytes in the event are shown
// as "\xNN".
std::string LogLine(std::string_view event, bool stamped, std::time_t now);

// Writes each event to standard error, time-stamped unless standard error is
// the journal (JOURNAL_STREAM set), which stamps lines itself.
std::function<void(std::string_view)> StandardErrorLog();

}  // namespace quaylink

#endif  // QUAYLINK_APP_EVENT_LOG_SINK_H_

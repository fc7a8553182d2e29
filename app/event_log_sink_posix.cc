#include "app/event_log_sink.h"

namespace quaylink {

LogEscapes HostLogEscapes() {
  return LogEscapes::kBackslash;
}

// A service's standard error is the journal; nothing else is needed.
EventLogPlace ChooseEventLogPlace(const std::string& logfile, bool) {
  EventLogPlace place;
  place.standard_error = logfile.empty();
  place.path = logfile;
  return place;
}

}  // namespace quaylink

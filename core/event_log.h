// The PC owner's event log: one line for each thing the remote user made the
// server do, for the journal when it runs as a service. Off unless the
// settings turn it on; no file contents ever go into it.
#ifndef QUAYLINK_CORE_EVENT_LOG_H_
#define QUAYLINK_CORE_EVENT_LOG_H_

#include <string_view>

#include "core/server_state.h"

namespace quaylink {

// Hands one event (a line without its end) to the log, when there is one.
inline void LogEvent(ServerState& state, std::string_view event) {
  if (state.EventLog) state.EventLog(event);
}

}  // namespace quaylink

#endif  // QUAYLINK_CORE_EVENT_LOG_H_

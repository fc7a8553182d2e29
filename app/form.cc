#include "app/form.h"

#include "app/download_rate.h"
#include "app/event_log_sink.h"
#include "app/settings.h"
#include "core/event_log.h"
#include "link/link.h"
#include "link/port_setup.h"
#include "shell/command_loop.h"

namespace quaylink {

void FormCreate(ServerState& state, bool as_service) {
  ReadSettings(state);
  state.VersionText = kVersionText;
  state.ColumnBlanks = std::string(46, ' ');
  // Before the first log line: a log whose reader has gone must not end the
  // server.
  state.platform.CatchStopSignals();
  if (EventLogWanted(state.platform)) {
    state.EventLog = EventLogSink(EventLogPlaceOf(state.platform, as_service));
  }
  LogEvent(state, StartEvent(state));
  std::string problem = state.platform.StartProblem();
  if (!problem.empty()) FailWithCause(state, kNoDriveToServe, problem, false);
  OpenSerialPort(state);
  RunCommandLoop(state);
}

EventLogPlace EventLogPlaceOf(Platform& platform, bool as_service) {
  return ChooseEventLogPlace(ReadText(platform, kLogfileSetting), as_service);
}

std::string StartEvent(ServerState& state) {
  std::string source = state.platform.SettingsSource();
  std::string speed =
      state.Line.source == LineSource::kStandard ? "" : ", " + state.Settings.SpeedText + " baud";
  std::string slow = SlowDownloadNote(state.PollTimeout, SpeedRead(state.Settings));
  std::string mapping = state.platform.DriveMapping();
  return "start: " + LineName(state) + speed + ", settings " +
         (source.empty() ? "none found, defaults apply" : source) +
         (mapping.empty() ? "" : ", drives " + mapping) + (slow.empty() ? "" : "; " + slow);
}

}  // namespace quaylink

#include "app/form.h"

#include "app/download_rate.h"
#include "app/event_log_sink.h"
#include "app/settings.h"
#include "core/event_log.h"
#include "link/link.h"
#include "link/port_setup.h"
#include "shell/command_loop.h"

namespace quaylink {

namespace {

constexpr std::string_view kStartWord = "start: ";

}  // namespace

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
  std::string problem = state.platform.StartProblem();
  if (!problem.empty()) {
    LogEvent(state, StartEvent(state));
    FailWithCause(state, kNoDriveToServe, problem, false);
  }
  // The start is logged once the line is there; a line that cannot be
  // opened or set up is logged as the failed start it is, with its cause.
  PortFailure failure;
  if (!SetUpPort(state, &failure)) {
    LogEvent(state, "start failed: " + StartEvent(state).substr(kStartWord.size()) + ": " +
                        failure.message + ": " + failure.cause);
    FailWithCause(state, failure.message, failure.cause, failure.close_port);
  }
  LogEvent(state, StartEvent(state));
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
  return std::string(kStartWord) + LineName(state) + speed + ", settings " +
         (source.empty() ? "none found, defaults apply" : source) +
         (mapping.empty() ? "" : ", drives " + mapping) + (slow.empty() ? "" : "; " + slow);
}

}  // namespace quaylink

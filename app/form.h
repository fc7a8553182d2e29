// The program's start: the main window's creation handler and what it runs.
#ifndef QUAYLINK_APP_FORM_H_
#define QUAYLINK_APP_FORM_H_

#include <string>

#include "app/command_line.h"
#include "app/event_log_sink.h"
#include "app/readonly_drives.h"
#include "core/server_state.h"

namespace quaylink {

inline constexpr char kApplicationTitle[] = "Quaylink";
// The fatal message of settings that leave no drive to serve (see
// Platform::StartProblem).
inline constexpr char kNoDriveToServe[] = "No drive to serve";
inline constexpr char kVersionText[] = "1.3, 1999-01-16";

// Reads the settings, sets the fixed texts, starts the event log when the
// settings ask for it, opens the line (`state.Line`) and runs the command
// loop. Never returns: every path ends the process. `as_service`: the run
// of a Windows service, whose log always goes to a file.
[[noreturn]] void FormCreate(ServerState& state, bool as_service = false);

// Where the event log goes for this platform's settings (see
// ChooseEventLogPlace).
EventLogPlace EventLogPlaceOf(Platform& platform, bool as_service);

// How this OS reads a name without a drive letter.
NameRules HostNameRules();

// The log's first line: the line (the device and the speed, or standard
// input and output) and the settings file, and how slow DOWNLOAD is when the
// poll time-out holds it back.
std::string StartEvent(ServerState& state);

// The program entry: puts the read-only drives of the settings around
// `platform`, then creates the main window where the platform has one (its
// creation runs FormCreate), else runs FormCreate directly, on `line`.
int RunApplication(Platform& platform, const LineChoice& line);

// The options of this build (the service options are Windows').
OptionSet HostOptions();

// --service, --install-service and --uninstall-service: the exit status.
// `line` is the settings' port, or the device (--device) the service serves
// instead.
int RunAsService(const LineChoice& line);
int InstallAsService(const LineChoice& line);
int UninstallAsService();

}  // namespace quaylink

#endif  // QUAYLINK_APP_FORM_H_

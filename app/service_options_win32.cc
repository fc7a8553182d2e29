// The Windows service's side in the program: each run of the server, the
// fatal message that goes to the log, and the options that register and
// remove the service.
#include <cstdio>
#include <memory>
#include <string>

#include "app/event_log_sink.h"
#include "app/form.h"
#include "app/settings.h"
#include "link/link.h"
#include "platform/win32/service_manager.h"

namespace quaylink {

namespace {

class ServerRun final : public win32::ServiceRun {
 public:
  ServerRun(Platform& platform, const LineChoice& line)
      : drives_(platform, HostNameRules()), state_(drives_) {
    state_.Line = line;
  }

  void Serve() override { FormCreate(state_, true); }

 private:
  ReadOnlyDrives drives_;
  ServerState state_;
};

// With the event log on, the run's last log line has told the failure
// already; without it, the failure is all that goes to the log.
void LogFatalMessage(const std::string& message, const std::string& cause) {
  std::unique_ptr<Platform> platform = CreatePlatform();
  if (EventLogWanted(*platform)) return;
  FileLog(EventLogPlaceOf(*platform, true).path)("end: status " +
                                                 std::to_string(kPortFailureStatus) + ", " +
                                                 message + (cause.empty() ? "" : ": " + cause));
}

int Report(bool ok, const std::string& message) {
  std::string text = (ok ? "" : "Quaylink: ") + message + "\n";
  std::fwrite(text.data(), 1, text.size(), ok ? stdout : stderr);
  std::fflush(nullptr);
  return ok ? 0 : 1;
}

}  // namespace

int RunAsService(const LineChoice& line) {
  std::string error;
  bool ran = win32::RunService(
      [line](Platform& platform) -> std::unique_ptr<win32::ServiceRun> {
        return std::make_unique<ServerRun>(platform, line);
      },
      LogFatalMessage, &error);
  if (ran) return 0;
  // Started by hand: whoever did is told.
  UseCallersConsole();
  return Report(false, error);
}

int InstallAsService(const LineChoice& line) {
  std::string message;
  // The service's command line names the device as given (no quote can be
  // part of a Windows device name).
  bool ok = win32::InstallService(
      line.source == LineSource::kDevice ? " --device \"" + line.device + "\"" : "", &message);
  return Report(ok, message);
}

int UninstallAsService() {
  std::string message;
  bool ok = win32::UninstallService(&message);
  return Report(ok, message);
}

}  // namespace quaylink

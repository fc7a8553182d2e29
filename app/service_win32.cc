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
#include "platform/forwarding_platform.h"
#include "platform/win32/service.h"

namespace quaylink {

namespace {

// The settings with Port= answered by the service's --device COM<n>.
class ServicePort final : public ForwardingPlatform {
 public:
  ServicePort(Platform& target, std::string device)
      : ForwardingPlatform(target), device_(std::move(device)) {}

  std::string GetProfileString(std::string_view section, std::string_view key,
                               std::string_view default_value) override {
    if (!device_.empty() && section == kPortSetting.section && key == kPortSetting.key) {
      return device_.substr(3);
    }
    return ForwardingPlatform::GetProfileString(section, key, default_value);
  }

 private:
  std::string device_;
};

class ServerRun final : public win32::ServiceRun {
 public:
  ServerRun(Platform& platform, const std::string& device)
      : port_(platform, device), drives_(port_, HostNameRules()), state_(drives_) {}

  void Serve() override { FormCreate(state_, true); }

 private:
  ServicePort port_;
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

int RunAsService(const std::string& device) {
  std::string error;
  bool ran = win32::RunService(
      [device](Platform& platform) -> std::unique_ptr<win32::ServiceRun> {
        return std::make_unique<ServerRun>(platform, device);
      },
      LogFatalMessage, &error);
  if (ran) return 0;
  // Started by hand: whoever did is told.
  UseCallersConsole();
  return Report(false, error);
}

int InstallAsService(const std::string& device) {
  std::string message;
  bool ok = win32::InstallService(device.empty() ? "" : " --device " + device, &message);
  return Report(ok, message);
}

int UninstallAsService() {
  std::string message;
  bool ok = win32::UninstallService(&message);
  return Report(ok, message);
}

}  // namespace quaylink

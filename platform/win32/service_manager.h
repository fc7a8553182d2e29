// quaylink.exe as a Windows service: run under the service control manager,
// and registered with it or removed.
//
// The service serves the line again and again: each run of the server gets
// a fresh platform and state and a thread of its own, whose end (QUIT, HALT,
// a fatal failure, a stop) is the run's end; the service then starts the next
// run, with a fresh greeting, at once after QUIT or HALT and 2 s after a
// failure, until the manager asks it to stop. The manager's own restart after
// a failure fires only when a process ends badly, which a clean end is not.
#ifndef QUAYLINK_PLATFORM_WIN32_SERVICE_MANAGER_H_
#define QUAYLINK_PLATFORM_WIN32_SERVICE_MANAGER_H_

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/win32/win32_platform.h"

namespace quaylink::win32 {

inline constexpr char kServiceName[] = "Quaylink";
inline constexpr int kRetryAfterFailureMs = 2000;

// One run of the server, made for the run's platform and owned by the
// service, which destroys it after the run's thread has ended.
class ServiceRun {
 public:
  virtual ~ServiceRun() = default;
  // Serves until the server ends, which ends the calling thread (the run's
  // platform ends a thread where others end the process).
  virtual void Serve() = 0;
};

using ServiceRunMaker = std::function<std::unique_ptr<ServiceRun>(Platform& platform)>;

// Connects to the service control manager and runs the service until it is
// stopped; `report` gets each run's fatal message. False (with `*error`) when
// the program was not started by the manager.
bool RunService(ServiceRunMaker make_run, FatalReport report, std::string* error);

// Registers quaylink.exe, started automatically with the system as
// `"<path of quaylink.exe>" --service<arguments>`, with the manager's restart
// after a crash. `*message` says what was done or why it failed.
bool InstallService(const std::string& arguments, std::string* message);

// Stops the service if it runs and removes it.
bool UninstallService(std::string* message);

}  // namespace quaylink::win32

#endif  // QUAYLINK_PLATFORM_WIN32_SERVICE_MANAGER_H_

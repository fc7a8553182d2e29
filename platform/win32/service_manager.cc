#include "platform/win32/service_manager.h"

#include <algorithm>

#include "platform/stop_request.h"
#include "platform/win32/serial_port.h"
#include "platform/win32/stop_watcher.h"
#include "platform/win32/windows_api.h"

namespace quaylink::win32 {

namespace {

// The service process serves one service; its dispatcher calls ServiceMain
// without a way to pass anything, so what it needs waits here.
struct ServiceContext {
  ServiceRunMaker make_run;
  FatalReport report;
  SERVICE_STATUS_HANDLE status_handle = nullptr;
  HANDLE stop_event = nullptr;
};
ServiceContext* context = nullptr;

void ReportStatus(DWORD state, DWORD wait_hint_ms) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = NO_ERROR;
  status.dwWaitHint = wait_hint_ms;
  SetServiceStatus(context->status_handle, &status);
}

// On the dispatcher's thread: the stop goes the way of every stop request,
// so the run ends cleanly within about 100 ms (a write the line holds up to
// a second).
DWORD WINAPI ServiceControl(DWORD control, DWORD, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      NoteStopRequest(kStopByTerminate);
      SetEvent(context->stop_event);
      ReportStatus(SERVICE_STOP_PENDING, 3000);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

DWORD WINAPI ServeThread(LPVOID run) {
  static_cast<ServiceRun*>(run)->Serve();
  return 0;
}

// One run: its exit status (0 after QUIT or HALT).
DWORD RunOnce() {
  std::unique_ptr<Platform> platform = CreateServicePlatform(context->report);
  std::unique_ptr<ServiceRun> run = context->make_run(*platform);
  HANDLE thread = CreateThread(nullptr, 0, ServeThread, run.get(), 0, nullptr);
  if (thread == nullptr) return 1;
  WaitForSingleObject(thread, INFINITE);
  DWORD status = 1;
  GetExitCodeThread(thread, &status);
  CloseHandle(thread);
  return status;
}

void WINAPI ServiceMain(DWORD, LPSTR*) {
  context->status_handle = RegisterServiceCtrlHandlerExA(kServiceName, ServiceControl, nullptr);
  if (context->status_handle == nullptr) return;
  context->stop_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  ReportStatus(SERVICE_RUNNING, 0);
  while (StopRequestSignal() == 0) {
    DWORD status = RunOnce();
    if (StopRequestSignal() != 0) break;
    if (status != 0 && context->stop_event != nullptr) {
      WaitForSingleObject(context->stop_event, kRetryAfterFailureMs);
    }
  }
  ReportStatus(SERVICE_STOPPED, 0);
}

std::string ProgramPath() {
  char path[MAX_PATH + 1] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::string(path, length) : std::string();
}

// Closes a manager or service handle at the end of its scope.
class ScHandle {
 public:
  explicit ScHandle(SC_HANDLE handle) : handle_(handle) {}
  ~ScHandle() {
    if (handle_ != nullptr) CloseServiceHandle(handle_);
  }
  ScHandle(const ScHandle&) = delete;
  ScHandle& operator=(const ScHandle&) = delete;
  SC_HANDLE get() const { return handle_; }

 private:
  SC_HANDLE handle_;
};

bool Failed(const std::string& what, std::string* message) {
  DWORD code = GetLastError();
  *message = what + ": " + ErrorText(code);
  if (code == ERROR_ACCESS_DENIED) *message += " (run it as administrator)";
  return false;
}

}  // namespace

bool RunService(ServiceRunMaker make_run, FatalReport report, std::string* error) {
  ServiceContext service;
  service.make_run = std::move(make_run);
  service.report = std::move(report);
  context = &service;
  char name[sizeof kServiceName];
  std::copy(kServiceName, kServiceName + sizeof kServiceName, name);
  SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    DWORD code = GetLastError();
    *error = code == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
                 ? "--service is for the service control manager; install the service with "
                   "--install-service and start it with: sc start Quaylink"
                 : ErrorText(code);
    return false;
  }
  return true;
}

bool InstallService(const std::string& arguments, std::string* message) {
  std::string program = ProgramPath();
  if (program.empty()) return Failed("cannot find quaylink.exe's own path", message);
  std::string command = "\"" + program + "\" --service" + arguments;
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
  if (manager.get() == nullptr) return Failed("cannot open the service control manager", message);
  ScHandle service(CreateServiceA(manager.get(), kServiceName, "Quaylink serial-line server",
                                  SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                  SERVICE_ERROR_NORMAL, command.c_str(), nullptr, nullptr, nullptr,
                                  nullptr, nullptr));
  if (service.get() == nullptr) return Failed("cannot install the service Quaylink", message);
  char description[] =
      "Serves a remote computer on a serial line: a command shell over this PC's files and file "
      "transfers, as QUAYLINK.INI sets it up.";
  SERVICE_DESCRIPTIONA text{description};
  ChangeServiceConfig2A(service.get(), SERVICE_CONFIG_DESCRIPTION, &text);
  // Should the process itself crash: start it again after 5 s, three times a
  // day at most.
  SC_ACTION actions[3] = {
      {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}};
  SERVICE_FAILURE_ACTIONSA recovery{};
  recovery.dwResetPeriod = 24 * 60 * 60;
  recovery.cActions = 3;
  recovery.lpsaActions = actions;
  ChangeServiceConfig2A(service.get(), SERVICE_CONFIG_FAILURE_ACTIONS, &recovery);
  *message = "Service Quaylink installed: " + command +
             "\nIt starts with Windows; start it now with: sc start Quaylink";
  return true;
}

bool UninstallService(std::string* message) {
  ScHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (manager.get() == nullptr) return Failed("cannot open the service control manager", message);
  ScHandle service(
      OpenServiceA(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (service.get() == nullptr) return Failed("cannot open the service Quaylink", message);
  SERVICE_STATUS status{};
  if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
    for (int waited = 0; waited < 10000 && status.dwCurrentState != SERVICE_STOPPED;
         waited += 100) {
      ::Sleep(100);
      if (!QueryServiceStatus(service.get(), &status)) break;
    }
  }
  if (!DeleteService(service.get())) return Failed("cannot remove the service Quaylink", message);
  *message = "Service Quaylink removed.";
  return true;
}

}  // namespace quaylink::win32

#include <io.h>

#include <cstdio>

#include "app/event_log_sink.h"
#include "platform/win32/windows_api.h"
// After windows.h:
#include <sddl.h>

namespace quaylink {

namespace {

// Standard error leads somewhere: a console the program was started from, or
// a file or pipe it was redirected to.
bool HasStandardError() {
  int descriptor = _fileno(stderr);
  if (descriptor < 0) return false;
  auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
  return handle != INVALID_HANDLE_VALUE && handle != nullptr &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// %ProgramData%\Quaylink\quaylink.log, the folder made when missing. Made
// so that its files may be changed by every user as well as the system and
// the administrators: the log the service started goes on when a user runs
// the program, and the other way round.
std::string DefaultLogFile() {
  char data[MAX_PATH + 1] = {};
  DWORD length = GetEnvironmentVariableA("ProgramData", data, sizeof data);
  std::string folder =
      length > 0 && length <= MAX_PATH ? std::string(data, length) : "C:\\ProgramData";
  folder += "\\Quaylink";
  SECURITY_ATTRIBUTES shared{};
  shared.nLength = sizeof shared;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Modify rights for Users, full control for SYSTEM and Administrators,
  // handed on to the files made inside.
  if (ConvertStringSecurityDescriptorToSecurityDescriptorA(
          "D:(A;OICI;0x1301bf;;;BU)(A;OICI;GA;;;SY)(A;OICI;GA;;;BA)", SDDL_REVISION_1, &descriptor,
          nullptr)) {
    shared.lpSecurityDescriptor = descriptor;
  }
  CreateDirectoryA(folder.c_str(), descriptor != nullptr ? &shared : nullptr);
  if (descriptor != nullptr) LocalFree(descriptor);
  return folder + "\\quaylink.log";
}

}  // namespace

LogEscapes HostLogEscapes() {
  return LogEscapes::kPercent;
}

EventLogPlace ChooseEventLogPlace(const std::string& logfile, bool service) {
  EventLogPlace place;
  if (!logfile.empty()) {
    place.path = logfile;
  } else if (!service && HasStandardError()) {
    place.standard_error = true;
  } else {
    place.path = DefaultLogFile();
  }
  return place;
}

}  // namespace quaylink

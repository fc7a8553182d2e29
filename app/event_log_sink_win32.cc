#include <io.h>

#include <cstdio>

#include "app/event_log_sink.h"
#include "platform/win32/windows_api.h"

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

// %ProgramData%\Quaylink\quaylink.log, the folder made when missing: every
// user may write there, the service too.
std::string DefaultLogFile() {
  char data[MAX_PATH + 1] = {};
  DWORD length = GetEnvironmentVariableA("ProgramData", data, sizeof data);
  std::string folder =
      length > 0 && length <= MAX_PATH ? std::string(data, length) : "C:\\ProgramData";
  folder += "\\Quaylink";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder + "\\quaylink.log";
}

}  // namespace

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

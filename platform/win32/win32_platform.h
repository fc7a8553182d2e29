// The Windows platform: the native Win32 API, nothing emulated.
//
// Settings come from QUAYLINK.INI in the Windows directory (the profile reader
// resolves a name without a directory there), or, when there is none, from
// QUAYLINK.INI beside quaylink.exe; ports are opened as \\.\COMn,
// the file system is the PC's own with its drive letters, and dates and times
// follow the regional settings read when the platform is made.
#ifndef QUAYLINK_PLATFORM_WIN32_WIN32_PLATFORM_H_
#define QUAYLINK_PLATFORM_WIN32_WIN32_PLATFORM_H_

#include <functional>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace quaylink {

inline constexpr char kSettingsFileName[] = "QUAYLINK.INI";

namespace win32 {
// Where a service's fatal message goes instead of a message box: the fixed
// text and the cause.
using FatalReport = std::function<void(const std::string& message, const std::string& cause)>;
}  // namespace win32

// A platform reading its settings from `settings_file`: a bare name is looked
// up in the Windows directory, a path is used as it is.
std::unique_ptr<Platform> CreateWin32Platform(const std::string& settings_file);

// The platform of one run of the server under the service (see service_manager.h):
// the settings file as CreatePlatform finds it; a fatal message goes to
// `report`; stop requests come from the service control manager only; and
// the end of the process ends only the calling thread, the server's.
std::unique_ptr<Platform> CreateServicePlatform(win32::FatalReport report);

// The directory quaylink.exe lies in, with its final "\"; empty when the
// system cannot tell.
std::string ProgramDirectory();

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_WIN32_WIN32_PLATFORM_H_

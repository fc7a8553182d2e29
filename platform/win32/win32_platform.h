// The Windows platform: the native Win32 API, nothing emulated.
//
// Settings come from QUAYLINK.INI in the Windows directory (the profile reader
// resolves a name without a directory there), ports are opened as \\.\COMn,
// the file system is the PC's own with its drive letters, and dates and times
// follow the regional settings read when the platform is made.
#ifndef QUAYLINK_PLATFORM_WIN32_WIN32_PLATFORM_H_
#define QUAYLINK_PLATFORM_WIN32_WIN32_PLATFORM_H_

#include <memory>
#include <string>

#include "platform/platform.h"

namespace quaylink {

inline constexpr char kSettingsFileName[] = "QUAYLINK.INI";

// A platform reading its settings from `settings_file`: a bare name is looked
// up in the Windows directory, a path is used as it is.
std::unique_ptr<Platform> CreateWin32Platform(const std::string& settings_file);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_WIN32_WIN32_PLATFORM_H_

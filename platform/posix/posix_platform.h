// The POSIX platform: termios serial ports, a DOS view over the host file
// system, and the settings file looked up in the XDG config directory.
#ifndef QUAYLINK_PLATFORM_POSIX_POSIX_PLATFORM_H_
#define QUAYLINK_PLATFORM_POSIX_POSIX_PLATFORM_H_

#include <memory>
#include <string>

#include "platform/platform.h"

namespace quaylink {

// The settings file that applies: $XDG_CONFIG_HOME/QUAYLINK.INI (default
// ~/.config/QUAYLINK.INI), else /etc/QUAYLINK.INI; empty when none exists.
std::string FindSettingsFile();

// A platform reading its settings (and its [Drives] and [Devices]) from
// `settings_path`; an empty path or a missing file means defaults.
std::unique_ptr<Platform> CreatePosixPlatform(const std::string& settings_path);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_POSIX_PLATFORM_H_

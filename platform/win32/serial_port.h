// Serial ports through the Win32 communications API.
#ifndef QUAYLINK_PLATFORM_WIN32_SERIAL_PORT_H_
#define QUAYLINK_PLATFORM_WIN32_SERIAL_PORT_H_

#include <memory>
#include <string>

#include "platform/platform.h"

namespace quaylink::win32 {

// The device name CreateFileA is given for a port name: "COMn" with a
// decimal n becomes "\\.\COMn", so that COM10 and above open too (the plain
// name reaches only COM1 to COM9); any other name is passed unchanged.
std::string PortDeviceName(const std::string& port_name);

// Opens the port for reading and writing, not shared, only if it exists.
// Null when CreateFileA fails; then `*reason` (when given) says why.
std::unique_ptr<SerialPort> OpenWin32SerialPort(const std::string& port_name,
                                                std::string* reason = nullptr);

// The system's text for an error code, without its line end.
std::string ErrorText(unsigned long code);

}  // namespace quaylink::win32

#endif  // QUAYLINK_PLATFORM_WIN32_SERIAL_PORT_H_

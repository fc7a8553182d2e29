// Serial devices on POSIX: termios, raw 8-bit, our own reading of the Windows
// definition text ("baud=2400 parity=N data=8 stop=1").
#ifndef QUAYLINK_PLATFORM_POSIX_SERIAL_PORT_H_
#define QUAYLINK_PLATFORM_POSIX_SERIAL_PORT_H_

#include <memory>
#include <string>

#include "platform/platform.h"

namespace quaylink {

// Opens `device_path` for reading and writing, without becoming its
// controlling terminal, exclusively (TIOCEXCL and flock). Null when the device
// does not exist, cannot be opened or is held by another program. A path that
// is not a terminal opens here and fails at Setup().
std::unique_ptr<SerialPort> OpenPosixSerialPort(const std::string& device_path);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_SERIAL_PORT_H_

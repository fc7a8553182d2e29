// Placeholder: to be replaced by the termios serial port.
#include "platform/posix/serial_port.h"

namespace quaylink {
std::unique_ptr<SerialPort> OpenPosixSerialPort(const std::string&) { return nullptr; }
}  // namespace quaylink

#include "platform/win32/serial_port.h"

#include <gtest/gtest.h>

namespace quaylink::win32 {
namespace {

TEST(Win32SerialPort, DeviceNames) {
  struct Case {
    const char* port;
    const char* device;
  } cases[] = {
      {"COM2", "\\\\.\\COM2"}, {"COM10", "\\\\.\\COM10"},  // beyond COM9 only the device form opens
      {"com3", "\\\\.\\com3"}, {"COM-1", "COM-1"},  // names no port: passed as it is, and fails
      {"COM", "COM"},          {"COM1x", "COM1x"},        {"LPT1", "LPT1"},
  };
  for (const Case& c : cases) EXPECT_EQ(PortDeviceName(c.port), c.device) << c.port;
}

TEST(Win32SerialPort, NameThatOpensNoDevice) {
  EXPECT_EQ(OpenWin32SerialPort("COM-1"), nullptr);
  EXPECT_EQ(OpenWin32SerialPort(""), nullptr);
}

}  // namespace
}  // namespace quaylink::win32

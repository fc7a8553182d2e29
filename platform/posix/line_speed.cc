#include "platform/posix/line_speed.h"

#if defined(__linux__)
// Only the kernel's own terminal structures here: <termios.h> would clash.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

namespace quaylink {

bool SetLineSpeed(int fd, uint32_t bits_per_second) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ospeed = bits_per_second;
  settings.c_ispeed = bits_per_second;
  int result;
  do {
    result = ioctl(fd, TCSETS2, &settings);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

bool GetLineSpeed(int fd, uint32_t* output_speed, uint32_t* input_speed) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  *output_speed = settings.c_ospeed;
  *input_speed = settings.c_ispeed;
  return true;
}

}  // namespace quaylink

#else
#include <termios.h>

namespace quaylink {
namespace {

struct SpeedName {
  speed_t constant;
  uint32_t bits_per_second;
};

constexpr SpeedName kSpeeds[] = {
    {B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},     {B150, 150},
    {B200, 200},     {B300, 300},       {B600, 600},       {B1200, 1200},   {B1800, 1800},
    {B2400, 2400},   {B4800, 4800},     {B9600, 9600},     {B19200, 19200}, {B38400, 38400},
    {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
};

}  // namespace

// Without an arbitrary-speed form, only the speeds that have a constant.
bool SetLineSpeed(int fd, uint32_t bits_per_second) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  for (const SpeedName& speed : kSpeeds) {
    if (speed.bits_per_second == bits_per_second) {
      cfsetispeed(&settings, speed.constant);
      cfsetospeed(&settings, speed.constant);
      return tcsetattr(fd, TCSANOW, &settings) == 0;
    }
  }
  return false;
}

bool GetLineSpeed(int fd, uint32_t* output_speed, uint32_t* input_speed) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  *output_speed = *input_speed = 0;
  for (const SpeedName& speed : kSpeeds) {
    if (speed.constant == cfgetospeed(&settings)) *output_speed = speed.bits_per_second;
    if (speed.constant == cfgetispeed(&settings)) *input_speed = speed.bits_per_second;
  }
  return true;
}

}  // namespace quaylink
#endif

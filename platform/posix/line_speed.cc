/*
 * Sets and reads a terminal's speed, with one pair of functions for Linux and another for other
 * systems. On Linux the number itself goes to the driver in termios2; elsewhere it is turned into
 * a speed_t constant and back, so a speed without one is refused. Both setters read the current
 * settings first and change only the speed in them.
 */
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
  // Both speed fields, output and the input copy shifted by IBSHIFT, must be cleared before BOTHER
  // goes in, or bits of the old code would mix with it. BOTHER makes the driver take c_ospeed and
  // c_ispeed.
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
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

#include "platform/posix/speed_constants.h"

namespace quaylink {

// Without an arbitrary-speed form, only the speeds that have a constant.
bool SetLineSpeed(int fd, uint32_t bits_per_second) {
  std::optional<speed_t> constant = SpeedConstant(bits_per_second);
  termios settings{};
  if (!constant || tcgetattr(fd, &settings) != 0) return false;
  cfsetispeed(&settings, *constant);
  cfsetospeed(&settings, *constant);
  return tcsetattr(fd, TCSANOW, &settings) == 0;
}

bool GetLineSpeed(int fd, uint32_t* output_speed, uint32_t* input_speed) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return false;
  *output_speed = SpeedOfConstant(cfgetospeed(&settings));
  *input_speed = SpeedOfConstant(cfgetispeed(&settings));
  return true;
}

}  // namespace quaylink
#endif

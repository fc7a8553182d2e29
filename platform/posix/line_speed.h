// The speed of a serial line in bits per second, any number the driver can
// make, not only those with a `B` constant in <termios.h>.
//
// Kept apart from the rest of the port because Linux's arbitrary-speed form
// (termios2 with BOTHER) lives in kernel headers that clash with
// <termios.h>; this header includes neither.
#ifndef QUAYLINK_PLATFORM_POSIX_LINE_SPEED_H_
#define QUAYLINK_PLATFORM_POSIX_LINE_SPEED_H_

#include <cstdint>

namespace quaylink {

// Asks the terminal `fd` for `bits_per_second` both ways, leaving every other
// setting as it is. False when the system has no such form or the driver
// refuses the request; a driver may still have chosen a different speed, so
// read it back with GetLineSpeed.
bool SetLineSpeed(int fd, uint32_t bits_per_second);

// The speeds the driver of `fd` holds now. False when they cannot be read.
bool GetLineSpeed(int fd, uint32_t* output_speed, uint32_t* input_speed);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_LINE_SPEED_H_

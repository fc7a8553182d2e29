// The speeds that have a `B` constant in <termios.h>, in one table: the
// serial port asks for them through the constant, and a system without an
// arbitrary-speed form (line_speed.h) has no others.
#ifndef QUAYLINK_PLATFORM_POSIX_SPEED_CONSTANTS_H_
#define QUAYLINK_PLATFORM_POSIX_SPEED_CONSTANTS_H_

#include <termios.h>

#include <cstdint>
#include <optional>

namespace quaylink {

// The constant for `bits_per_second`, when <termios.h> has one.
std::optional<speed_t> SpeedConstant(uint32_t bits_per_second);

// The bits per second of a speed constant; 0 for one not in the table.
uint32_t SpeedOfConstant(speed_t constant);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_SPEED_CONSTANTS_H_

// The termios side of a serial port: a parsed line definition as the settings
// of a terminal device, and those settings told back for people.
#ifndef QUAYLINK_PLATFORM_POSIX_TERMIOS_SETTINGS_H_
#define QUAYLINK_PLATFORM_POSIX_TERMIOS_SETTINGS_H_

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/line_definition.h"

namespace quaylink {

// What a definition asks of a port, ready to be written.
struct TermiosRequest {
  termios settings{};
  // The speed, set apart from `settings` (a speed without a B constant
  // included); empty when the definition names none.
  std::optional<uint32_t> speed;
  // The DTR and RTS lines raised (true) or dropped (false); empty: as they are.
  std::optional<bool> dtr_up;
  std::optional<bool> rts_up;
  // The definition asks for what this system cannot do.
  bool asks_unsupported = false;
};

// `original` in raw mode with `definition` applied: no input or output
// processing, no driver flow control unless asked (xon=on: IXON and IXOFF;
// octs=on or rts=hs: CRTSCTS), CLOCAL and CREAD on, HUPCL left as it was.
// Unsupported: DSR flow control or sensitivity, dtr=hs, rts=tg, mark or
// space parity without CMSPAR, and 1.5 stop bits with more than 5 data bits
// or 2 with 5 (a UART makes 1.5 of "two" at 5 bits).
TermiosRequest MapDefinition(const termios& original, const CommDefinition& definition);

// True when the driver's speed is the asked one, give or take what a UART
// divisor may miss by (2%). Zero input speed means "as the output".
bool SpeedMatches(uint32_t wanted, uint32_t output_speed, uint32_t input_speed);

// "2400 baud, 8 data bits, no parity, 1 stop bit", with ", XON/XOFF by the
// driver" and ", RTS/CTS by the driver" when on.
std::string DescribeTermios(const termios& now, uint32_t output_speed);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_TERMIOS_SETTINGS_H_

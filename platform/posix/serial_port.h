// Serial devices on POSIX: termios (termios_settings.h), raw 8-bit, our own
// reading of the definition text ("baud=2400 parity=N data=8 stop=1").
//
// The port is opened non-blocking; reads and writes wait with poll(), so a
// read attempt ends when a byte is there or its time-out has passed, and a
// write's wait for room is bounded by the write time-out (the caller writes
// what is left again). A device that goes away (hang-up, EIO: a closed pty
// master, an unplugged USB adapter) fails the next read, write or wait at
// once. A read attempt and WaitWatchingLine() end as soon as a stop request
// comes (they poll the stop descriptor of stop_signals.h beside the port);
// a write's wait for room looks at the stop flag at least every 100 ms. A
// read attempt without a time limit wakes for nothing else. Looks without
// waiting (DOWNLOAD's polls with Polltimeout=0) ask the driver only after
// SIGIO has told of an arrival, and at least every 100 ms for a hang-up;
// on a pseudo-terminal, whose queue always reads empty, writes do not ask
// for the driver's queue.
#ifndef QUAYLINK_PLATFORM_POSIX_SERIAL_PORT_H_
#define QUAYLINK_PLATFORM_POSIX_SERIAL_PORT_H_

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/posix/unique_fd.h"

namespace quaylink {

// Opens `device_path` for reading and writing, without becoming its
// controlling terminal, exclusively (TIOCEXCL and flock). Null when the device
// does not exist, cannot be opened or is held by another program. A path that
// is not a terminal opens here and fails at Setup(). On failure `*reason`
// (when given) holds why: the system's text, or "held by another program".
//
// The set-up calls of the port behave so:
// - Setup() fails for anything that is not a terminal; the queue sizes are
//   the driver's own (a wait in Write() keeps no more than the transmit queue
//   size pending in the driver).
// - GetState() reads the settings the port has; they are put back on Close().
// - BuildState() parses the definition (see line_definition.h) and applies it
//   to those settings in raw mode: no input or output processing, no driver
//   flow control unless the text asks for it (xon=on: IXON and IXOFF; octs=on
//   or rts=hs: CRTSCTS), CLOCAL and CREAD on, HUPCL and the modem lines left
//   as they were. False when the text does not parse.
// - SetState() writes them; false when the driver refuses them, when it
//   replaced the speed by another one (more than 2% off), or when the text
//   asks for what this system cannot do (DSR flow control or sensitivity,
//   dtr=hs, rts=tg, speed 0, 1.5 stop bits with more than 5 data bits or 2
//   with 5, since a UART makes 1.5 of "two" at 5 bits). Data bits and parity
//   are as the driver takes them (a pty keeps 8 bits, no parity).
std::unique_ptr<SerialPort> OpenPosixSerialPort(const std::string& device_path,
                                                std::string* reason = nullptr);

// The same for a descriptor that is open already (for reading and writing):
// takes it exclusively and owns it from then on, closed when the port goes.
std::unique_ptr<SerialPort> AdoptPosixSerialPort(UniqueFd fd, std::string* reason = nullptr);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_SERIAL_PORT_H_

// A line that is a byte stream handed to the program: standard input to read
// and standard output to write, as inetd, systemd's socket activation
// (Accept=yes), socat or ssh give them. A socket (one descriptor both ways),
// a pipe pair or a terminal.
//
// The set-up steps that need a serial device (the line settings of the
// definition text, the exclusive hold) apply only when the input is a
// terminal; on a socket or a pipe they succeed and change nothing. XON and
// XOFF reach the program as ordinary bytes, as on a device.
//
// The far end leaving (end of input, a reset connection, output whose reader
// has gone, a hang-up) fails the read, write or wait in which it is seen,
// and from then on LineClosed() is true: the caller ends normally instead of
// reporting a failure.
#ifndef QUAYLINK_PLATFORM_POSIX_STDIO_PORT_H_
#define QUAYLINK_PLATFORM_POSIX_STDIO_PORT_H_

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/posix/unique_fd.h"

namespace quaylink {

// A port reading `input` and writing `output` (the same descriptor for a
// socket: pass a second descriptor of it). Owns both; they are closed when
// the port closes, so the far end sees the end at once. The output is made
// non-blocking while the port has it, so that a write's wait for room keeps
// its bound; its flags are put back on Close(). Null when either descriptor
// is not open for its direction; then `*reason` (when given) says why.
std::unique_ptr<SerialPort> OpenStreamPort(UniqueFd input, UniqueFd output,
                                           std::string* reason = nullptr);

// OpenStreamPort on the process's standard input and output. The port takes
// descriptors of its own for them, and /dev/null takes their place, so that
// nothing else the process does can read the line or write to it (and the
// fatal message, on standard error, never waits for Enter on it).
std::unique_ptr<SerialPort> OpenStandardStreamPort(std::string* reason = nullptr);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_STDIO_PORT_H_

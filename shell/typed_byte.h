// The bytes the remote user types at the prompt and at the pauses of HELP,
// DIR and LIST, and the line ends they carry.
//
// On a serial line and on the raw standard-input line only CR ends a command
// line; LF is an ordinary byte, stored and echoed. On the telnet line
// (--stdio --telnet), whose clients send LF or CR LF for Enter, a bare LF
// ends a line as CR does, and CR LF is one Enter: an LF that comes right
// after a CR is dropped, so it neither ends an empty line nor answers the
// pause that the line's command starts.
#ifndef QUAYLINK_SHELL_TYPED_BYTE_H_
#define QUAYLINK_SHELL_TYPED_BYTE_H_

#include <cstdint>

#include "core/server_state.h"

namespace quaylink {

// Waits for the next typed byte (ReceiveByte) and gives it; on the telnet
// line a bare LF comes back as CR, and an LF right after a CR is skipped.
uint8_t ReceiveTypedByte(ServerState& state);

}  // namespace quaylink

#endif  // QUAYLINK_SHELL_TYPED_BYTE_H_

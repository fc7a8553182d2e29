// The set-up of the serial port, and why it failed, told to the PC's user
// after the fixed message: the device, the port name, the system's reason,
// and where the settings came from. None of it goes down the line.
#ifndef QUAYLINK_LINK_PORT_SETUP_H_
#define QUAYLINK_LINK_PORT_SETUP_H_

#include <string>

#include "core/server_state.h"
#include "platform/line_definition.h"

namespace quaylink {

// A default for GetProfileString that no value of the settings file can be
// (its lines end before any such byte): tells a missing key from an empty one.
inline constexpr char kMissing[] = "\x01";

// A failed step of the port set-up.
struct PortFailure {
  const char* message = "";  // the fixed text, e.g. "Invalid handle"
  std::string cause;         // what follows it
  bool close_port = false;   // whether the port was open
};

// The six set-up steps on the line of `state.Line` (by default the port
// `state.Settings.PortName`), with telnet around it when asked; sets
// `PortHandle` and `CommDefinition`. True when the port is ready; otherwise
// false with `*failure` filled and nothing sent on the line.
bool SetUpPort(ServerState& state, PortFailure* failure);

// The line as the PC's user knows it: "/dev/ttyUSB7 (COM2)" ("COM-1" for a
// port name that maps to no device), "/dev/ttyUSB7 (--device)", or
// "standard input and output" (", telnet" with it).
std::string LineName(ServerState& state);

// "<LineName>: <reason>", and a note when no settings file was found.
// `reason` may be empty.
std::string PortCause(ServerState& state, const std::string& reason);

// The definition the server gives its port: the settings' speed, parity and
// data bits, one stop bit.
std::string ServerDefinition(const LinkSettings& settings);

// For a definition the port does not take: the item at fault (in quotes; the
// whole definition when the port does not say) and the setting it came from,
// e.g. `"parity=Q" (from Parity=Q in /etc/QUAYLINK.INI)`.
std::string DefinitionCause(ServerState& state, const DefinitionFault& fault);

}  // namespace quaylink

#endif  // QUAYLINK_LINK_PORT_SETUP_H_

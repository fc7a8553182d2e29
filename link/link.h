// The serial link: port set-up and the primitives every command talks through.
//
// Each text goes out with exactly one `SendText`, every byte of it: when the
// port's write bound ends a write early, the rest is written again. A failed
// write or read is fatal: `FailAndExit` tells the PC's user, closes the port
// and ends the process with status 1; none of these returns to its caller on
// failure.
//
// Except when the far end of a stream line has left (SerialPort::LineClosed:
// under --stdio, the client disconnecting): that is the end of the session,
// not a failure. The open files are closed as for a stop request, the port
// is closed, "end: the line closed" is logged, no message is shown and the
// process ends with status 0.
//
// A stop request (Platform::StopSignal) is looked at by every primitive that
// may wait; `StopIfAsked` then closes the files being written, with every byte
// handed to them, closes the port (its settings restored, its exclusive use
// ended) and ends the process by that signal. So no primitive may be called
// while bytes meant for a file are held anywhere but in the file.
#ifndef QUAYLINK_LINK_LINK_H_
#define QUAYLINK_LINK_LINK_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/server_state.h"

namespace quaylink {

// Messages of the set-up steps and the primitives.
inline constexpr char kInvalidHandle[] = "Invalid handle";
inline constexpr char kSetupFailed[] = "Setup failed";
inline constexpr char kStateFailed[] = "State failed";
inline constexpr char kBuildCommDcbFailed[] = "BuildCommDCB failed";
inline constexpr char kSetCommStateFailed[] = "SetCommState failed";
inline constexpr char kSetCommTimeoutsFailed[] = "SetCommTimeouts failed";
inline constexpr char kWriteFileFailed[] = "WriteFile failed";
inline constexpr char kReadFileFailed[] = "ReadFile failed";

inline constexpr int kReadTimeoutMs = 100;
inline constexpr int kWriteTimeoutMs = 1000;
inline constexpr int kPortFailureStatus = 1;

// Opens and configures `state.Settings.PortName`; sets `PortHandle` and
// `CommDefinition`. Returns only when the port is ready.
void OpenSerialPort(ServerState& state);

// Writes the whole text, however long the line holds it, until every byte has
// gone or the port fails ("WriteFile failed"). One write when the port takes
// it at once; an empty text writes nothing.
void SendText(ServerState& state, std::string_view text);

// Waits `milliseconds` without reading the line; a device that goes away
// meanwhile is fatal at once ("ReadFile failed").
void WaitWatchingLine(ServerState& state, int milliseconds);

// Waits until a byte arrives, without a time limit (the line cannot tell
// that from read attempts of 100 ms one after the other); a stop request
// ends the wait at once (StopIfAsked).
uint8_t ReceiveByte(ServerState& state);

// One read attempt of at most `state.PollTimeout` ms. A failed read is fatal
// ("ReadFile failed"), so a caller waiting on polls for a byte cannot spin on
// a dead device.
std::optional<uint8_t> PollByte(ServerState& state);

// The end of the session when the far end of the line has left; see above.
[[noreturn]] void EndAsLineClosed(ServerState& state);

// A read, write or wait of the line failed with `message`: EndAsLineClosed
// when the far end of a stream line has left, else FailAndExit. Every caller
// that reads or writes the port itself ends through this.
[[noreturn]] void LineFailed(ServerState& state, const char* message);

// When a stop request has come: closes the open files and the port and ends
// the process by the request's signal. Else returns at once.
void StopIfAsked(ServerState& state);

// Shows `message` to the PC's user with its cause (the device, the port name
// and the port's last error), closes the port if asked to, and ends the
// process with status 1.
[[noreturn]] void FailAndExit(ServerState& state, std::string_view message, bool close_port);

// FailAndExit with the cause given.
[[noreturn]] void FailWithCause(ServerState& state, std::string_view message,
                                const std::string& cause, bool close_port);

}  // namespace quaylink

#endif  // QUAYLINK_LINK_LINK_H_

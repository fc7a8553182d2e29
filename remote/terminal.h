// The interactive terminal of quaylink-term (also a plain relay when
// standard input is no terminal).
#ifndef QUAYLINK_REMOTE_TERMINAL_H_
#define QUAYLINK_REMOTE_TERMINAL_H_

#include <functional>
#include <memory>
#include <string>

#include "remote/line.h"
#include "remote/session_options.h"

namespace quaylink::remote {

// Connects the keyboard (standard input) to the line and the line to the
// screen (standard output) until the leave key, a stop signal, the end of
// the line, or the end of the demo's server. Received frames are stored; the
// send key asks for a file and sends it. Without a terminal, the end of
// standard input leaves once the line has been quiet for a moment (the demo
// waits for its server instead). The exit status.
int RunTerminal(Line& line, const SessionOptions& options);

// How the terminal gets its device back after it went away.
struct Reconnect {
  // The line the terminal runs on; emptied while the device is away.
  SwappableLine* line = nullptr;
  // The device's path, as given (a /dev/serial/by-id name stays one).
  std::string device;
  // Opens the device again with the same settings; null while it is away.
  std::function<std::unique_ptr<Line>()> reopen;
};

// The terminal on `reconnect.line`: when the device goes away, says so,
// waits for it to come back (the leave key still leaves) and goes on.
int RunTerminal(const Reconnect& reconnect, const SessionOptions& options);

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_TERMINAL_H_

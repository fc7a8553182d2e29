// The interactive terminal of quaylink-term (also a plain relay when
// standard input is no terminal).
#ifndef QUAYLINK_REMOTE_TERMINAL_H_
#define QUAYLINK_REMOTE_TERMINAL_H_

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

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_TERMINAL_H_

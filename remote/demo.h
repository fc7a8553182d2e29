// quaylink-term --demo: the server on a virtual serial line (a
// pseudo-terminal) with a demo drive C: in a temporary folder, and the
// terminal attached to it; no hardware needed.
#ifndef QUAYLINK_REMOTE_DEMO_H_
#define QUAYLINK_REMOTE_DEMO_H_

#include <string>

#include "remote/session_options.h"

namespace quaylink::remote {

// Runs the demo with the server program `server_program` (empty: quaylink
// beside this program, else the one on PATH) until the terminal ends; the
// server is ended and the temporary folder removed on the way out (kept when
// `keep`), as the start says. The exit status; when the demo cannot be set
// up, kExitFailure with `*error` set.
int RunDemo(const std::string& server_program, bool keep, SessionOptions options,
            std::string* error);

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_DEMO_H_

// The three ways quaylink-term works a line: the interactive terminal (also
// a plain relay when standard input is no terminal), and the unattended
// --put and --get transfers. Terminal set-up, the demo and the command line
// are in term.cc; the protocol pieces in frame_receiver, frame_sender and
// file_store.
#ifndef QUAYLINK_REMOTE_SESSION_H_
#define QUAYLINK_REMOTE_SESSION_H_

#include <sys/types.h>

#include <string>

#include "remote/line.h"

namespace quaylink::remote {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The local key that leaves the terminal (Ctrl-]) and the one that sends a
// file (Ctrl-U).
inline constexpr char kLeaveKey = 0x1d;
inline constexpr char kSendKey = 0x15;

struct SessionOptions {
  // Folder for received files ("" is the current directory).
  std::string download_dir;
  // Longest silence of the line that --put and --get wait through, and the
  // longest XOFF pause of a send.
  int timeout_ms = 60000;
  // The local terminal is in raw mode: our messages end with CR LF.
  bool raw_terminal = false;
  // Standard error is a terminal: show a running progress line.
  bool live_progress = false;
  // The server run by the demo, watched for its end; -1 when there is none.
  pid_t server_pid = -1;
};

// Connects the keyboard (standard input) to the line and the line to the
// screen (standard output) until the leave key, a stop signal, the end of
// the line, or the end of the demo's server. Received frames are stored; the
// send key asks for a file and sends it. Without a terminal, the end of
// standard input leaves once the line has been quiet for a moment (the demo
// waits for its server instead). The exit status.
int RunTerminal(Line& line, const SessionOptions& options);

// Types "upload", sends `path` as one frame and waits for the PC's verdict.
int RunPut(Line& line, const std::string& path, const SessionOptions& options);

// Types "download PATTERN" and stores what comes: one file for a plain name,
// a batch for a pattern with "*".
int RunGet(Line& line, const std::string& pattern, const SessionOptions& options);

// Installs the handlers of SIGINT, SIGTERM and SIGHUP, which ask every loop
// above to end (restoring what it changed); SIGPIPE is ignored.
void InstallStopSignals();
// The signal that asked to stop, or 0.
int StopSignal();

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_SESSION_H_

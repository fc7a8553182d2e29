// What every way of working a line is given (the interactive terminal, the
// unattended --put and --get), and the exit statuses they end with.
#ifndef QUAYLINK_REMOTE_SESSION_OPTIONS_H_
#define QUAYLINK_REMOTE_SESSION_OPTIONS_H_

#include <sys/types.h>

#include <string>

namespace quaylink::remote {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct SessionOptions {
  // Folder for received files ("" is the current directory).
  std::string download_dir;
  // Longest silence of the line that --put and --get wait through, and the
  // longest XOFF pause of a send.
  int timeout_ms = 60000;
  // How long --put waits for the PC's answer to its first line end before it
  // asks, by a probe, whether an UPLOAD is waiting already.
  int line_end_answer_ms = 2000;
  // The local terminal is in raw mode: our messages end with CR LF.
  bool raw_terminal = false;
  // Standard error is a terminal: show a running progress line.
  bool live_progress = false;
  // The server run by the demo, watched for its end; -1 when there is none.
  pid_t server_pid = -1;
  // A line shown again above the key hint after every clear of the screen
  // (the demo's drive and what becomes of it); "" for none.
  std::string hint_note;
  // quaylink-term is another terminal program's file-transfer helper: the
  // line is standard input and output, so the PC's text is shown on
  // standard error with our messages.
  bool helper = false;
  // Where --log appends what the line brought and our notes; -1 for none.
  int log_fd = -1;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_SESSION_OPTIONS_H_

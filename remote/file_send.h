// Sending one local file to the PC's UPLOAD, with what the screen shows of
// it: the progress line, then the summary or the reason it failed. The send
// key of the terminal and --put both send this way; each waits for UPLOAD
// and for its verdict in its own way.
#ifndef QUAYLINK_REMOTE_FILE_SEND_H_
#define QUAYLINK_REMOTE_FILE_SEND_H_

#include <functional>
#include <string>
#include <string_view>

#include "remote/elapsed.h"
#include "remote/file_source.h"
#include "remote/frame_sender.h"
#include "remote/line.h"
#include "remote/screen.h"

namespace quaylink::remote {

// The progress line of a send: "sending NAME: GONE of TOTAL bytes (P%),
// RATE, about S s left" (the time left once a second has passed and bytes
// move), or "stalled" for the rate after a long pause.
std::string ProgressText(const std::string& name, uint64_t gone, uint64_t total, double seconds,
                         double idle_seconds);

class FileSend {
 public:
  // `screen` must outlive the send.
  explicit FileSend(Screen& screen) : screen_(screen) {}

  // Opens `path` and takes its frame name. False once the screen has said why
  // it cannot go (no regular file, a name holding ESC).
  bool Open(const std::string& path);
  // Sends the opened file as one frame through `line`, obeying `gate`. A
  // pause longer than `timeout_ms` or a stop signal ends it early. The PC's
  // bytes other than XOFF and XON go to `incoming`. `cancel`, when given,
  // is asked as well as the stop signals. Returns kSent once every byte has
  // left the line (Line::Unsent), the progress line showing them leave.
  SendResult Send(Line& line, FlowGate& gate, int timeout_ms,
                  std::function<void(std::string_view)> incoming,
                  std::function<bool()> cancel = nullptr);
  // "sent NAME: N bytes in ...", timed from the start of Send() until now.
  void ReportSent();
  // "sending NAME failed: REASON", then `detail`.
  void ReportFailed(SendResult result, std::string_view detail = {});

  // What the PC keeps of a send that ended early: "; the PC keeps the first
  // N bytes as NAME" (the frame was closed after them).
  std::string KeptText() const;

  const std::string& name() const { return name_; }
  uint64_t sent() const { return sent_; }

 private:
  Screen& screen_;
  FileSource source_;
  std::string name_;
  Clock::time_point start_;
  uint64_t sent_ = 0;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_FILE_SEND_H_

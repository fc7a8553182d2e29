// When quaylink-term takes file frames from the line at all. Outside the
// times the PC is known to send files, frame bytes are plain text: a file on
// the PC that holds them, shown by LIST, creates nothing here.
//
//   closed    frames are text
//   command   a DOWNLOAD has been typed: its announcement ("Download of ...
//             starts in 15 seconds.") opens the gate; the prompt that answers
//             a line end without one closes it
//   open      frames are files, until the batch end or the next prompt
//
// A typed command line that the PC does not take as DOWNLOAD closes the gate
// at once: the PC may withhold its prompt, and a LIST typed then shows a
// file's frames as text, never as files.
#ifndef QUAYLINK_REMOTE_FRAME_GATE_H_
#define QUAYLINK_REMOTE_FRAME_GATE_H_

#include <optional>
#include <string>
#include <string_view>

#include "protocol/reply_texts.h"
#include "remote/text_watch.h"

namespace quaylink::remote {

class FrameGate {
 public:
  enum class Mode { kClosed, kCommand, kOpen };

  // A DOWNLOAD command has been typed.
  void ExpectDownload();
  // Another command line has been typed: frames are text again.
  void OtherCommand() {
    mode_ = Mode::kClosed;
    in_announcement_ = false;
    echo_.reset();
  }
  // Frames are expected from now on (--get after its own command).
  void Open() {
    mode_ = Mode::kOpen;
    prompt_.Reset();
  }
  // Frames are expected once the PC has echoed `echo` (--get's command):
  // a prompt before it answers an earlier line end.
  void OpenAfterEcho(std::string echo) {
    echo_.emplace(std::move(echo));
    mode_ = Mode::kClosed;
  }
  // The PC's text outside frames, in stream order.
  void OnText(std::string_view text);
  // ESC 'Z' taken as a batch end.
  void OnBatchEnd() { mode_ = Mode::kClosed; }

  bool accepting() const { return mode_ == Mode::kOpen; }
  Mode mode() const { return mode_; }
  // Announcements that opened the gate so far.
  int announcements() const { return announcements_; }

 private:
  Mode mode_ = Mode::kClosed;
  TextMatcher start_{protocol::kDownloadAnnouncementStart};
  TextMatcher end_{protocol::kDownloadAnnouncementEnd};
  PromptWatcher prompt_;
  std::optional<TextMatcher> echo_;
  bool in_announcement_ = false;
  bool line_end_seen_ = false;
  int announcements_ = 0;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_FRAME_GATE_H_

// The keyboard side of quaylink-term's terminal: typed keys go to the PC,
// except the two local keys, which leave or send a file to UPLOAD.
#ifndef QUAYLINK_REMOTE_KEYBOARD_H_
#define QUAYLINK_REMOTE_KEYBOARD_H_

#include <functional>
#include <string>
#include <string_view>

#include "protocol/reply_texts.h"
#include "remote/elapsed.h"
#include "remote/file_send.h"
#include "remote/frame_gate.h"
#include "remote/frame_receiver.h"
#include "remote/key_filter.h"
#include "remote/line.h"
#include "remote/screen.h"
#include "remote/session_options.h"
#include "remote/text_watch.h"

namespace quaylink::remote {

// The local key that leaves the terminal (Ctrl-]; followed by "?" it lists
// the keys instead) and the one that sends a file (Ctrl-U). Ctrl-C cancels a
// file send, and ends an UPLOAD that waits; at other times it goes to the PC.
inline constexpr char kLeaveKey = 0x1d;
inline constexpr char kSendKey = 0x15;
inline constexpr char kCancelKey = 0x03;
inline constexpr char kHelpKey = '?';
// How long the leave key waits for a "?" before it leaves.
inline constexpr int kLeaveWaitMs = 700;

// The hint the terminal starts with and shows again after the PC clears
// the screen.
inline constexpr char kKeyHint[] =
    "quaylink-term: Ctrl-U sends a file after UPLOAD, Ctrl-] leaves, Ctrl-] ? lists the keys.";
// Shown once the PC waits for an upload.
inline constexpr char kUploadHint[] = "press Ctrl-U to choose the file, Ctrl-C to cancel";

class Keyboard {
 public:
  // What the PC sends during a file send goes through `receiver` to `sink`.
  // `terminal`: standard input is a terminal (else a line end typed as LF
  // goes as CR). `gate` is told of typed DOWNLOAD commands; may be null.
  // `cancel_check` is asked during a file send: true cancels it; may be
  // null. All must outlive the keyboard.
  Keyboard(Line& line, Screen& screen, const SessionOptions& options, FrameReceiver& receiver,
           FrameSink& sink, bool terminal, FrameGate* gate = nullptr,
           std::function<bool()> cancel_check = nullptr)
      : line_(line),
        screen_(screen),
        options_(options),
        receiver_(receiver),
        sink_(sink),
        terminal_(terminal),
        gate_(gate),
        cancel_check_(std::move(cancel_check)) {}

  // Handles typed bytes. Backspace goes as DEL; cursor keys, function keys
  // and other ESC sequences are dropped. The send key, once UPLOAD waits,
  // asks for a path (Enter sends the file, and asks again when it cannot be
  // sent; Tab completes a name; Ctrl-C ends the UPLOAD with an empty frame;
  // "~" is the home folder). A typed DOWNLOAD line tells the gate. False when
  // the user leaves or the line fails.
  bool Take(std::string_view keys);
  // True once the leave key has waited long enough for a "?": time to leave.
  bool LeaveDue();

  // Follows the PC's text: UPLOAD's "Waiting for upload" arms the send key
  // (and shows the hint), the next prompt disarms it.
  void Watch(std::string_view text);

  // The line is back after it went away: what waited on the old one is over.
  void LineBack() { line_failed_ = asking_ = upload_waiting_ = leave_pending_ = false; }

  bool leaving() const { return leaving_; }

 private:
  bool Send(std::string* out);
  bool Ask(char c, std::string* out);
  // Sends the opened file to the waiting UPLOAD.
  void SendFile(FileSend& send);
  // Ends a waiting UPLOAD with a frame of no name, which the PC stores nowhere.
  void EndUpload();
  void Typed(char c);
  void ShowKeys();

  Line& line_;
  Screen& screen_;
  const SessionOptions& options_;
  FrameReceiver& receiver_;
  FrameSink& sink_;
  bool terminal_;
  bool asking_ = false;
  bool leaving_ = false;
  bool line_failed_ = false;
  bool upload_waiting_ = false;
  bool leave_pending_ = false;
  Clock::time_point leave_pressed_;
  std::string path_;
  std::string typed_line_;
  KeyFilter filter_;
  FrameGate* gate_;
  std::function<bool()> cancel_check_;
  TextMatcher waiting_{protocol::kWaitingForUpload};
  PromptWatcher prompt_;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_KEYBOARD_H_

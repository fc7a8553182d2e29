// The keyboard side of quaylink-term's terminal: typed keys go to the PC,
// except the two local keys, which leave or send a file to UPLOAD.
#ifndef QUAYLINK_REMOTE_KEYBOARD_H_
#define QUAYLINK_REMOTE_KEYBOARD_H_

#include <string>
#include <string_view>

#include "remote/frame_receiver.h"
#include "remote/line.h"
#include "remote/screen.h"
#include "remote/session_options.h"
#include "remote/text_watch.h"
#include "transfer/reply_texts.h"

namespace quaylink::remote {

// The local key that leaves the terminal (Ctrl-]) and the one that sends a
// file (Ctrl-U).
inline constexpr char kLeaveKey = 0x1d;
inline constexpr char kSendKey = 0x15;

class Keyboard {
 public:
  // What the PC sends during a file send goes through `receiver` to `sink`.
  // `terminal`: standard input is a terminal (else a line end typed as LF
  // goes as CR). All must outlive the keyboard.
  Keyboard(Line& line, Screen& screen, const SessionOptions& options, FrameReceiver& receiver,
           FrameSink& sink, bool terminal)
      : line_(line),
        screen_(screen),
        options_(options),
        receiver_(receiver),
        sink_(sink),
        terminal_(terminal) {}

  // Handles typed bytes. Backspace goes as DEL. The send key, once UPLOAD
  // waits, asks for a path (Enter sends the file, Ctrl-C cancels; "~" is the
  // home folder). False when the user leaves or the line fails.
  bool Take(std::string_view keys);

  // Follows the PC's text: UPLOAD's "Waiting for upload" arms the send key,
  // the next prompt disarms it.
  void Watch(std::string_view text);

  bool leaving() const { return leaving_; }
  bool line_failed() const { return line_failed_; }

 private:
  bool Send(std::string* out);
  bool Ask(char c, std::string* out);
  void SendFile(const std::string& path);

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
  std::string path_;
  TextMatcher waiting_{transfer::kWaitingForUpload};
  PromptWatcher prompt_;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_KEYBOARD_H_

// The receiving side of quaylink-term: splits the byte stream from the PC into
// the text for the screen and the files that DOWNLOAD frames carry.
//
//   outside a frame   bytes go to the screen; ESC 'N' starts a frame, ESC 'Z'
//                     is a batch end; ESC and any other partner go to the
//                     screen as they came (a terminal control sequence)
//   name              bytes up to the next ESC; that ESC must be followed by
//                     'F', else the frame is refused and the stream is text
//                     again
//   data              decoded by transfer::DataDecoder up to file end; a
//                     cut-off mark before it is reported
//
// The receiver knows nothing of files or terminals: it reports what it finds
// to a FrameSink, in stream order, runs of text and data in one call each.
#ifndef QUAYLINK_REMOTE_FRAME_RECEIVER_H_
#define QUAYLINK_REMOTE_FRAME_RECEIVER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "remote/frame_gate.h"
#include "transfer/format.h"

namespace quaylink::remote {

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // Bytes outside any frame, for the screen.
  virtual void OnText(std::string_view text) = 0;
  // A frame's data start: `name` is the header's name exactly as it came (at
  // most kMaxNameBytes of it), not yet fit for use as a local file name.
  virtual void OnFileStart(const std::string& name) = 0;
  // Decoded file bytes of the frame that is open.
  virtual void OnFileData(std::string_view data) = 0;
  // The open frame's sender could not read all of the file: its data stop
  // short, and file end follows.
  virtual void OnFileCutOff() {}
  // The open frame's file end.
  virtual void OnFileEnd() = 0;
  // ESC 'Z' outside a frame.
  virtual void OnBatchEnd() = 0;
  // A header whose name was not followed by ESC 'F'.
  virtual void OnBadFrame(const std::string& name) = 0;
  // Called at every read of the line, with or without bytes (for a
  // countdown).
  virtual void Tick() {}
};

class FrameReceiver {
 public:
  // Bytes of a header name that are kept; the rest of a longer name is read
  // and dropped.
  static constexpr size_t kMaxNameBytes = 4096;

  // With a gate, frame starts and batch ends count only while it accepts;
  // otherwise they are text like any other, and the gate sees all text.
  // Without one, every frame is taken. The gate must outlive the receiver.
  explicit FrameReceiver(FrameGate* gate = nullptr) : gate_(gate) {}

  // Takes the next bytes of the stream and reports them to `sink`.
  void Feed(std::string_view bytes, FrameSink& sink);
  // Forgets a frame that was being read (the line was replaced).
  void Reset() { step_ = Step::kText; }
  // True between a file start and its file end (name or data being read).
  bool InFrame() const { return step_ != Step::kText && step_ != Step::kTextEscape; }

 private:
  enum class Step { kText, kTextEscape, kName, kNameEscape, kData };
  void Text(std::string_view text, FrameSink& sink);

  Step step_ = Step::kText;
  FrameGate* gate_ = nullptr;
  std::string name_;
  transfer::DataDecoder decoder_;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_FRAME_RECEIVER_H_

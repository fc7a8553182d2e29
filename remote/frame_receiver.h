// The receiving side of quaylink-term: splits the byte stream from the PC into
// the text for the screen and the files that DOWNLOAD frames carry.
//
//   outside a frame   bytes go to the screen; ESC 'N' starts a frame, ESC 'Z'
//                     is a batch end; ESC and any other partner go to the
//                     screen as they came (a terminal control sequence)
//   name              bytes up to the next ESC; that ESC must be followed by
//                     'F', else the frame is refused and the stream is text
//                     again
//   data              decoded by transfer::DataDecoder up to file end
//
// The receiver knows nothing of files or terminals: it reports what it finds
// to a FrameSink, in stream order, runs of text and data in one call each.
#ifndef QUAYLINK_REMOTE_FRAME_RECEIVER_H_
#define QUAYLINK_REMOTE_FRAME_RECEIVER_H_

#include <cstddef>
#include <string>
#include <string_view>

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
  // The open frame's file end.
  virtual void OnFileEnd() = 0;
  // ESC 'Z' outside a frame.
  virtual void OnBatchEnd() = 0;
  // A header whose name was not followed by ESC 'F'.
  virtual void OnBadFrame(const std::string& name) = 0;
};

class FrameReceiver {
 public:
  // Bytes of a header name that are kept; the rest of a longer name is read
  // and dropped.
  static constexpr size_t kMaxNameBytes = 4096;

  // Takes the next bytes of the stream and reports them to `sink`.
  void Feed(std::string_view bytes, FrameSink& sink);
  // True between a file start and its file end (name or data being read).
  bool InFrame() const { return step_ != Step::kText && step_ != Step::kTextEscape; }
  // True while a frame's data are being read.
  bool InData() const { return step_ == Step::kData; }

 private:
  enum class Step { kText, kTextEscape, kName, kNameEscape, kData };
  Step step_ = Step::kText;
  std::string name_;
  transfer::DataDecoder decoder_;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_FRAME_RECEIVER_H_

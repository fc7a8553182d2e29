/*
 * Runs the PC's text through the matchers one byte at a time and moves the gate between its modes,
 * so that the result does not depend on how the text was split into calls.
 */
#include "remote/frame_gate.h"

namespace quaylink::remote {

void FrameGate::ExpectDownload() {
  // Falling back to kCommand here would turn frames still arriving into text until another
  // announcement.
  if (mode_ == Mode::kOpen) return;
  mode_ = Mode::kCommand;
  in_announcement_ = false;
  line_end_seen_ = false;
  prompt_.Reset();
}

void FrameGate::OnText(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view one = text.substr(i, 1);
    bool started = start_.Feed(one) > 0;
    bool ended = end_.Feed(one) > 0;
    bool prompt = prompt_.Feed(one);
    if (echo_ && echo_->Feed(one) > 0) {
      echo_.reset();
      Open();
      // A prompt that ends on the echo's last byte must not close the gate which that byte has
      // just opened.
      continue;
    }
    if (started) in_announcement_ = true;
    if (ended && in_announcement_ && mode_ == Mode::kCommand) {
      mode_ = Mode::kOpen;
      ++announcements_;
    }
    if (one[0] == '\n') {
      in_announcement_ = false;
      line_end_seen_ = true;
    }
    // While a command waits for its answer, a prompt counts only after a line end; an earlier one
    // does not answer the command.
    if (prompt && (mode_ == Mode::kOpen || (mode_ == Mode::kCommand && line_end_seen_))) {
      mode_ = Mode::kClosed;
    }
  }
}

}  // namespace quaylink::remote

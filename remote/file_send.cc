/*
 * Carries one local file through a send: Open() checks it and takes its name, Send() runs the
 * frame and tracks its progress, and a report method tells the outcome. name_, start_ and sent_
 * link these steps, so Open() must succeed before Send(), and the reports follow it.
 */
#include "remote/file_send.h"

#include "platform/stop_request.h"
#include "transfer/format.h"

namespace quaylink::remote {

bool FileSend::Open(const std::string& path) {
  std::string error;
  if (!source_.Open(path, &error)) {
    screen_.Message("cannot send " + error);
    return false;
  }
  name_ = FrameName(path);
  // ESC introduces the frame's own marks, so inside a name it would break the frame.
  if (name_.find(static_cast<char>(transfer::kEsc)) != std::string::npos) {
    screen_.Message("a name holding ESC cannot be sent");
    return false;
  }
  return true;
}

SendResult FileSend::Send(Line& line, FlowGate& gate, int timeout_ms,
                          std::function<void(std::string_view)> incoming,
                          std::function<bool()> cancel) {
  SendOptions send;
  send.timeout_ms = timeout_ms;
  send.incoming = std::move(incoming);
  start_ = Clock::now();
  sent_ = 0;
  // The callback keeps its own copy of this time, moved on when the count changes, so the rate can
  // tell a pause from slow progress.
  Clock::time_point moved = start_;
  send.progress = [this, moved](uint64_t sent) mutable {
    Clock::time_point now = Clock::now();
    if (sent != sent_) moved = now;
    // Stored before the early return, because KeptText() and sent() need the count even when no
    // progress is shown.
    sent_ = sent;
    if (!screen_.shows_progress()) return;
    screen_.Progress("sending " + name_ + ": " + std::to_string(sent) + " of " +
                     std::to_string(source_.size()) + " bytes, " +
                     ProgressRate(sent, Seconds(now - start_), Seconds(now - moved)));
  };
  send.cancelled = [cancel = std::move(cancel)] {
    // An empty cancel is skipped, leaving the stop signals alone to end the send.
    return StopRequestSignal() != 0 || (cancel && cancel());
  };
  return SendFrame(line, name_, source_, gate, send);
}

void FileSend::ReportSent() {
  screen_.Message("sent " + name_ + ": " +
                  AmountText(source_.size(), Seconds(Clock::now() - start_)));
}

void FileSend::ReportFailed(SendResult result, std::string_view detail) {
  screen_.Message("sending " + name_ + " failed: " + SendResultText(result) + std::string(detail));
}

}  // namespace quaylink::remote

namespace quaylink::remote {

// Starts with a semicolon so that it can follow another message, for instance as the detail of
// ReportFailed(). With 3 bytes sent of a.txt it gives "; the PC keeps the first 3 bytes as a.txt".
std::string FileSend::KeptText() const {
  if (sent_ == 0) return "; the PC keeps an empty " + name_;
  return "; the PC keeps the first " + std::to_string(sent_) + " bytes as " + name_;
}

}  // namespace quaylink::remote

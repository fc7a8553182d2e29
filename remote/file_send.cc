#include "remote/file_send.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/stop_request.h"
#include "transfer/format.h"

namespace quaylink::remote {

namespace {

// How often the queue of a serial device is looked at while it drains.
constexpr auto kDrainLookEvery = std::chrono::milliseconds(50);

}  // namespace

std::string ProgressText(const std::string& name, uint64_t gone, uint64_t total, double seconds,
                         double idle_seconds) {
  std::string text =
      "sending " + name + ": " + std::to_string(gone) + " of " + std::to_string(total) + " bytes";
  if (total > 0) text += " (" + std::to_string(gone * 100 / total) + "%)";
  text += ", " + ProgressRate(gone, seconds, idle_seconds);
  // The time left, at the rate so far, once there is a rate to go by.
  if (gone > 0 && gone < total && seconds >= 1.0 && idle_seconds < kStalledAfterSeconds) {
    double rate = static_cast<double>(gone) / seconds;
    text += ", about " +
            std::to_string(static_cast<uint64_t>(static_cast<double>(total - gone) / rate + 0.5)) +
            " s left";
  }
  return text;
}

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
  Clock::time_point moved = start_;
  uint64_t gone_before = 0;
  // What the progress line counts is what has left the line, not what was
  // handed to it: a serial device queues a few kilobytes.
  auto show = [this, &line, moved, gone_before](uint64_t sent) mutable {
    Clock::time_point now = Clock::now();
    uint64_t queued = std::min<uint64_t>(line.Unsent(), sent);
    uint64_t gone = sent - queued;
    if (gone != gone_before) moved = now;
    gone_before = gone;
    if (!screen_.shows_progress()) return;
    screen_.Progress(
        ProgressText(name_, gone, source_.size(), Seconds(now - start_), Seconds(now - moved)));
  };
  send.progress = [this, &show](uint64_t sent) {
    sent_ = sent;
    show(sent);
  };
  send.cancelled = [cancel = std::move(cancel)] {
    return StopRequestSignal() != 0 || (cancel && cancel());
  };
  SendResult result = SendFrame(line, name_, source_, gate, send);
  // "sent" once the bytes have left the line, the progress shown meanwhile.
  // The whole frame is written by then: a cancel or a stop only ends the
  // wait, and the queue still goes out.
  while (result == SendResult::kSent && line.Unsent() > 0) {
    if (send.cancelled()) break;
    show(sent_);
    std::this_thread::sleep_for(kDrainLookEvery);
  }
  return result;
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

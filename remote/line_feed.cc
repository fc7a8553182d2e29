#include "remote/line_feed.h"

#include <string>

#include "remote/elapsed.h"
#include "remote/stop_signals.h"

namespace quaylink::remote {
namespace {

// How long a line must stay quiet before a command is typed, so that stale
// output (a prompt) is not taken for the answer.
constexpr int kSettleMs = 150;
constexpr int kSettleLimitMs = 2000;

}  // namespace

LineRead LineFeed::Pump(int timeout_ms) {
  std::string got;
  LineRead result = line_.Read(&got, timeout_ms);
  if (result != LineRead::kData) return result;
  if (gate_) {
    std::string rest;
    gate_->Take(got, &rest);
    receiver_.Feed(rest, sink_);
  } else {
    receiver_.Feed(got, sink_);
  }
  return result;
}

bool LineFeed::Settle() {
  Clock::time_point start = Clock::now();
  while (Milliseconds(Clock::now() - start) < kSettleLimitMs) {
    LineRead result = Pump(kSettleMs);
    if (result == LineRead::kFailed) return false;
    if (result == LineRead::kNothing) return true;
  }
  return true;
}

bool LineFeed::ReadUntil(int silence_ms, Screen& screen, const std::function<bool()>& done,
                         bool quiet_timeout) {
  Clock::time_point last = Clock::now();
  while (!done()) {
    if (StopSignal()) {
      screen.Message("stopped by signal " + std::to_string(StopSignal()));
      return false;
    }
    LineRead result = Pump(100);
    if (result == LineRead::kFailed) {
      screen.Message("the line has gone away");
      return false;
    }
    if (result == LineRead::kData) last = Clock::now();
    if (!receiver_.InFrame() && Milliseconds(Clock::now() - last) >= silence_ms) {
      if (!quiet_timeout) {
        screen.Message("no answer from the PC for " + std::to_string(silence_ms / 1000) + " s");
      }
      return done();
    }
  }
  return true;
}

}  // namespace quaylink::remote

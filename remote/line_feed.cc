/*
 * Moves bytes from the line, through the gate if there is one, into the frame receiver.
 * WaitReady() waits through ReadUntil(), which loops over Pump(), so what arrives during a wait
 * still reaches the receiver and its sink. The watch is set only while WaitReady() runs.
 */
#include "remote/line_feed.h"

#include <string>

#include "platform/stop_request.h"
#include "remote/elapsed.h"
#include "remote/text_watch.h"

namespace quaylink::remote {
LineRead LineFeed::Pump(int timeout_ms) {
  std::string got;
  LineRead result = line_.Read(&got, timeout_ms);
  if (result == LineRead::kData && watch_) {
    // What the watch sees is the text outside frames only through the sink;
    // the ready answer is plain text, so the raw bytes serve.
    watch_(got);
  }
  // Comes before the early return, so the sink gets its tick on quiet and failed reads too.
  sink_.Tick();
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

bool LineFeed::WaitReady(int silence_ms, Screen& screen) {
  if (!line_.Write("\r")) {
    screen.Message("the line has gone away");
    return false;
  }
  ReadyWatcher ready;
  watch_ = [&ready](std::string_view text) { ready.Feed(text); };
  bool ok = ReadUntil(silence_ms, screen, [&] { return ready.seen(); });
  // The watch refers to the local `ready`, so it must be gone before this returns.
  watch_ = nullptr;
  if (!ok && !StopRequestSignal())
    screen.Message("the PC does not answer a line end with its prompt");
  return ok;
}

bool LineFeed::ReadUntil(int silence_ms, Screen& screen, const std::function<bool()>& done,
                         bool quiet_timeout, int frame_silence_ms) {
  if (frame_silence_ms < 0) frame_silence_ms = silence_ms;
  Clock::time_point last = Clock::now();
  while (!done()) {
    if (StopRequestSignal()) {
      screen.Message("stopped by signal " + std::to_string(StopRequestSignal()));
      return false;
    }
    // The short wait lets the loop look at done() and the stop signal again while the line is
    // quiet.
    LineRead result = Pump(100);
    if (result == LineRead::kFailed) {
      screen.Message("the line has gone away");
      return false;
    }
    // Data restarts the clock: the limits measure silence, not the whole wait.
    if (result == LineRead::kData) last = Clock::now();
    if (receiver_.InFrame() && Milliseconds(Clock::now() - last) >= frame_silence_ms) {
      screen.Message("the PC fell silent for " + std::to_string(frame_silence_ms / 1000) +
                     " s in the middle of a file");
      return false;
    }
    if (!receiver_.InFrame() && Milliseconds(Clock::now() - last) >= silence_ms) {
      if (!quiet_timeout) {
        screen.Message("no answer from the PC for " + std::to_string(silence_ms / 1000) + " s");
      }
      // The read just made may have met the condition, as can happen with a `silence_ms` of 0.
      return done();
    }
  }
  return true;
}

}  // namespace quaylink::remote

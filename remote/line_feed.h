// What comes from the PC, read into a frame receiver: one read at a time, or
// waiting for the line to settle or for an answer.
#ifndef QUAYLINK_REMOTE_LINE_FEED_H_
#define QUAYLINK_REMOTE_LINE_FEED_H_

#include <functional>

#include "remote/frame_receiver.h"
#include "remote/frame_sender.h"
#include "remote/line.h"
#include "remote/screen.h"

namespace quaylink::remote {

// Reads `line` into `receiver`, which reports to `sink`; through `gate` (XOFF
// and XON taken out and counted) when one is given. All must outlive the feed.
class LineFeed {
 public:
  LineFeed(Line& line, FrameReceiver& receiver, FrameSink& sink, FlowGate* gate = nullptr)
      : line_(line), receiver_(receiver), sink_(sink), gate_(gate) {}

  // One read of the line, waiting at most `timeout_ms`.
  LineRead Pump(int timeout_ms);
  // Types a line end of its own and reads (what the line still has from
  // before included) until the PC's answer to it: an empty command line.
  // False, told on `screen`, when no answer comes within `silence_ms` of
  // silence or the line has gone away.
  bool WaitReady(int silence_ms, Screen& screen);
  // Reads until `done()`, a silence of `silence_ms` outside a frame (of
  // `frame_silence_ms` inside one; -1: the same), a stop signal or the end of
  // the line; each but the first told on `screen` (the silence outside a
  // frame not when `quiet_timeout`). True when `done()`.
  bool ReadUntil(int silence_ms, Screen& screen, const std::function<bool()>& done,
                 bool quiet_timeout = false, int frame_silence_ms = -1);

 private:
  Line& line_;
  FrameReceiver& receiver_;
  FrameSink& sink_;
  FlowGate* gate_;
  // Sees every byte read while WaitReady() waits.
  std::function<void(std::string_view)> watch_;
};

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_LINE_FEED_H_

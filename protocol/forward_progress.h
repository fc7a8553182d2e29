// The one bound on how long a protocol transfer may go without getting
// anywhere: once kProgressLimitMs (60 s) have passed without a frame that
// moved the transfer forward, it ends as a cancel does.
//
// What moves a transfer forward is the engine's to say: a data block or
// subpacket taken and stored, new data acknowledged by the peer, data sent
// past the furthest point sent before, a new file begun or a file ended.
// Bytes and frames of any other kind, valid or not (noise, flow-control
// bytes, headers with a bad check, the same request again and again), never
// hold a transfer open.
//
// Time is the longer of two measures: the clock since the last step forward
// (the steady clock, or the one a test gives), and the sum of the read waits
// that found nothing since then (so that the empty reads of a scripted test
// line count as the time they stand for). Looking at the clock is cheap but
// not free: callers look at decision points (a wait that found nothing, a
// frame that went nowhere) and every thousand dropped bytes or so, not for
// every byte.
//
// Use: one per transfer (ProtocolLine holds one); `Moved()` on each step
// forward, `Waited(ms)` for each wait that found nothing, and `Exhausted()`
// where the engine decides whether to go on.
#ifndef QUAYLINK_PROTOCOL_FORWARD_PROGRESS_H_
#define QUAYLINK_PROTOCOL_FORWARD_PROGRESS_H_

#include <cstdint>
#include <functional>

namespace quaylink::protocol {

inline constexpr int kProgressLimitMs = 60000;

class ForwardProgress {
 public:
  // `clock` gives milliseconds from any fixed start; empty: the steady clock.
  explicit ForwardProgress(std::function<int64_t()> clock, int limit_ms = kProgressLimitMs);

  // A step forward: the bound starts again.
  void Moved();
  // A wait of `ms` that found nothing.
  void Waited(int ms) { waited_ms_ += ms; }
  // True once the bound has run out since the last step forward.
  bool Exhausted();

  int limit_ms() const { return limit_ms_; }

 private:
  int64_t Now() const;

  std::function<int64_t()> clock_;
  int64_t since_ = 0;
  int64_t waited_ms_ = 0;
  int limit_ms_;
};

}  // namespace quaylink::protocol

#endif  // QUAYLINK_PROTOCOL_FORWARD_PROGRESS_H_

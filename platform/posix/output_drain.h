// The last bytes before a port closes: a goodbye or a prompt behind a full
// output queue must reach the far end, however slow the line, and the close
// must still never hang on a line that holds its bytes back for good.
#ifndef QUAYLINK_PLATFORM_POSIX_OUTPUT_DRAIN_H_
#define QUAYLINK_PLATFORM_POSIX_OUTPUT_DRAIN_H_

#include <cstddef>
#include <cstdint>

namespace quaylink {

// What the drain needs of a port's output queue.
class OutputQueue {
 public:
  virtual ~OutputQueue() = default;
  // Bytes the driver holds that have not gone out yet; false when it cannot
  // tell.
  virtual bool Pending(size_t* bytes) = 0;
  // The line's output speed in bits per second; 0 when unknown.
  virtual uint32_t BitsPerSecond() = 0;
  // Waits `milliseconds` while the queue goes out, watching the device: false
  // as soon as it has gone away (hang-up, error).
  virtual bool Wait(int milliseconds) = 0;
  // True once a stop signal has come.
  virtual bool StopAsked() = 0;
  // A monotonic clock, in milliseconds.
  virtual int64_t NowMs() = 0;
};

// Time allowed beyond what the queued bytes need at the line's speed.
inline constexpr int kDrainMarginMs = 1000;
// The speed assumed when the line cannot tell its own.
inline constexpr uint32_t kDrainFallbackSpeed = 300;

// The time `bytes` need on a line of `bits_per_second` (10 bits a byte: start
// bit, 8 data bits, stop bit), plus kDrainMarginMs.
int64_t DrainBoundMs(size_t bytes, uint32_t bits_per_second);

// Waits until the queue is empty. The wait ends early when the time the bytes
// pending at the start need (DrainBoundMs) has passed, when a stop signal
// comes, or when the device goes away; each look at the queue is at most
// 100 ms apart. True when the queue emptied (or cannot tell, so there is
// nothing to wait for); false when bytes are left.
bool DrainOutput(OutputQueue& queue);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_OUTPUT_DRAIN_H_

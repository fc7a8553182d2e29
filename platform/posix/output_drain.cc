/*
 * Waits for an output queue to empty, in short waits between looks at the queue, the clock and the
 * stop signal, up to a deadline worked out from the bytes pending at the start.
 */
#include "platform/posix/output_drain.h"

#include <algorithm>

#include "platform/posix/stop_signals.h"

namespace quaylink {

int64_t DrainBoundMs(size_t bytes, uint32_t bits_per_second) {
  if (bits_per_second == 0) bits_per_second = kDrainFallbackSpeed;
  // 10 bits a byte times 1000 ms gives the 10000: 4096 bytes at 300 bit/s need 136533 ms, plus the
  // margin.
  return static_cast<int64_t>(static_cast<uint64_t>(bytes) * 10000 / bits_per_second) +
         kDrainMarginMs;
}

bool DrainOutput(OutputQueue& queue) {
  size_t pending = 0;
  if (!queue.Pending(&pending) || pending == 0) return true;
  const uint32_t speed = queue.BitsPerSecond();
  const int64_t deadline = queue.NowMs() + DrainBoundMs(pending, speed);
  for (;;) {
    if (queue.StopAsked()) return false;
    int64_t left = deadline - queue.NowMs();
    if (left <= 0) return false;
    // About as long as the queue takes to go out, looking again at least
    // every kStopCheckMs.
    int64_t wait =
        std::min<int64_t>({left, kStopCheckMs, DrainBoundMs(pending, speed) - kDrainMarginMs + 1});
    // The 1 added above keeps the wait over zero when a few bytes need less than a millisecond.
    if (!queue.Wait(static_cast<int>(wait))) return false;
    if (!queue.Pending(&pending) || pending == 0) return true;
  }
}

}  // namespace quaylink

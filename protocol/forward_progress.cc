#include "protocol/forward_progress.h"

#include <chrono>
#include <utility>

namespace quaylink::protocol {

ForwardProgress::ForwardProgress(std::function<int64_t()> clock, int limit_ms)
    : clock_(std::move(clock)), limit_ms_(limit_ms) {
  since_ = Now();
}

int64_t ForwardProgress::Now() const {
  if (clock_) return clock_();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ForwardProgress::Moved() {
  since_ = Now();
  waited_ms_ = 0;
}

bool ForwardProgress::Exhausted() {
  return waited_ms_ >= limit_ms_ || Now() - since_ >= limit_ms_;
}

}  // namespace quaylink::protocol

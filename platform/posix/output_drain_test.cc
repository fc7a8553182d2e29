#include "platform/posix/output_drain.h"

#include <gtest/gtest.h>

namespace quaylink {
namespace {

// A port's queue on a line of a given speed, on a clock of its own: each wait
// moves the clock on and lets out the bytes that the time allows, unless the
// far end holds the line back.
class ScriptedQueue final : public OutputQueue {
 public:
  ScriptedQueue(size_t pending, uint32_t speed) : pending_(pending), speed_(speed) {}

  bool Pending(size_t* bytes) override {
    if (!tells_) return false;
    *bytes = pending_;
    return true;
  }
  uint32_t BitsPerSecond() override { return speed_; }
  bool Wait(int milliseconds) override {
    EXPECT_GT(milliseconds, 0);
    EXPECT_LE(milliseconds, 100);
    ++waits_;
    if (gone_at_ms_ >= 0 && now_ms_ >= gone_at_ms_) return false;
    now_ms_ += milliseconds;
    if (!held_) {
      credit_bits_ += static_cast<uint64_t>(milliseconds) * (speed_ ? speed_ : 300);
      size_t out = static_cast<size_t>(credit_bits_ / 10000);
      credit_bits_ -= out * 10000;
      pending_ -= std::min(pending_, out);
    }
    return true;
  }
  bool StopAsked() override { return stop_at_ms_ >= 0 && now_ms_ >= stop_at_ms_; }
  int64_t NowMs() override { return now_ms_; }

  size_t pending_;
  uint32_t speed_;
  bool tells_ = true;
  bool held_ = false;
  int64_t stop_at_ms_ = -1;
  int64_t gone_at_ms_ = -1;
  int64_t now_ms_ = 0;
  uint64_t credit_bits_ = 0;
  int waits_ = 0;
};

TEST(OutputDrain, AFullQueueOnASlowLineGoesOutCompletely) {
  // 4096 bytes at 2400 bit/s take about 17 s; "Bye" is the last of them.
  for (uint32_t speed : {300u, 2400u, 115200u}) {
    ScriptedQueue queue(4096, speed);
    EXPECT_TRUE(DrainOutput(queue)) << speed;
    EXPECT_EQ(queue.pending_, 0u) << speed;
    EXPECT_LE(queue.now_ms_, DrainBoundMs(4096, speed)) << speed;
  }
  ScriptedQueue unknown_speed(100, 0);
  EXPECT_TRUE(DrainOutput(unknown_speed));
  EXPECT_EQ(unknown_speed.pending_, 0u);
}

TEST(OutputDrain, EndsWithBytesLeftWhenTheLineHoldsThemOrStopsOrGoesAway) {
  struct Case {
    const char* what;
    bool held;
    int64_t stop_at_ms;
    int64_t gone_at_ms;
    int64_t ends_by_ms;
  } cases[] = {
      // 240 bytes at 2400 bit/s: 1000 ms of bytes and the margin.
      {"held back for good", true, -1, -1, 2000},
      {"a stop signal", true, 300, -1, 300},
      {"the device gone", true, -1, 500, 500},
  };
  for (const Case& c : cases) {
    ScriptedQueue queue(240, 2400);
    queue.held_ = c.held;
    queue.stop_at_ms_ = c.stop_at_ms;
    queue.gone_at_ms_ = c.gone_at_ms;
    EXPECT_FALSE(DrainOutput(queue)) << c.what;
    EXPECT_EQ(queue.pending_, 240u) << c.what;
    EXPECT_LE(queue.now_ms_, c.ends_by_ms) << c.what;
    EXPECT_GE(queue.now_ms_, c.ends_by_ms - 100) << c.what;
  }
}

TEST(OutputDrain, NothingToWaitForWhenTheQueueIsEmptyOrCannotTell) {
  ScriptedQueue empty(0, 2400);
  EXPECT_TRUE(DrainOutput(empty));
  ScriptedQueue mute(500, 2400);
  mute.tells_ = false;
  EXPECT_TRUE(DrainOutput(mute));
  EXPECT_EQ(empty.waits_ + mute.waits_, 0);
}

}  // namespace
}  // namespace quaylink

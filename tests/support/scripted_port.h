// A serial port that plays a script of incoming bytes and records every write
// on its own, so that "one write" rules can be asserted.
#ifndef QUAYLINK_TESTS_SUPPORT_SCRIPTED_PORT_H_
#define QUAYLINK_TESTS_SUPPORT_SCRIPTED_PORT_H_

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quaylink::testing {

class ScriptedPort final : public SerialPort {
 public:
  // One step of the incoming side: a byte, or a read attempt that finds
  // nothing. When the script is used up, reads fail (the device is gone).
  struct Step {
    bool nothing = false;
    uint8_t byte = 0;
  };

  // Appends bytes to the script.
  ScriptedPort& Input(std::string_view bytes);
  // Appends `count` read attempts that find nothing.
  ScriptedPort& Nothing(int count = 1);
  // Makes the write calls after the first `writes` fail.
  void FailWritesAfter(size_t writes) { fail_writes_after_ = writes; }
  // Makes every failure the far end leaving (SerialPort::LineClosed), as a
  // stream line's is.
  void FailAsFarEndLeaving() { far_end_leaves_ = true; }
  // Each read that delivers a byte also holds up to `bytes` - 1 of the bytes
  // that follow it in the script (up to a step that finds nothing), as a
  // port that takes bursts from its driver does; 0 delivers one at a time.
  void HoldRuns(size_t bytes) { hold_runs_ = bytes; }
  // Each write call takes at most `bytes` (a line that holds the rest until
  // the bound ends the write); 0 takes all.
  void TakeAtMost(size_t bytes) { take_at_most_ = bytes; }
  // The write calls after the first `writes` take nothing: a peer that has
  // stopped reading, so that each write ends at its bound.
  void HoldWritesAfter(size_t writes) { hold_writes_after_ = writes; }

  // Every write call, in order, each with the bytes it took.
  const std::vector<std::string>& writes() const { return writes_; }
  // All writes joined.
  std::string Output() const;
  // The waits asked for by WaitWatchingLine, in ms.
  const std::vector<int>& waits() const { return waits_; }
  // Timeouts asked for by each read attempt (-1 for the default).
  const std::vector<int>& read_timeouts() const { return read_timeouts_; }
  bool closed() const { return closed_; }
  // Steps not played yet, held bytes not delivered yet included.
  size_t remaining_input() const {
    size_t held = 0;
    PeekHeld(&held);
    return script_.size() + held;
  }
  std::string last_definition() const { return definition_; }

  // Step results of the set-up, for tests of its failure messages.
  bool setup_ok = true, get_state_ok = true, build_ok = true, set_state_ok = true,
       timeouts_ok = true;

  bool Setup(size_t, size_t) override { return setup_ok; }
  bool GetState() override { return get_state_ok; }
  bool BuildState(const std::string& definition) override {
    definition_ = definition;
    return build_ok;
  }
  bool SetState() override { return set_state_ok; }
  bool SetTimeouts(int, int) override { return timeouts_ok; }
  bool Write(std::string_view text, size_t* written) override;
  // Records the wait; fails, like a read, once the script is used up and the
  // port closed.
  bool WaitWatchingLine(int milliseconds) override {
    waits_.push_back(milliseconds);
    if (closed_) failed_ = true;
    return !closed_;
  }
  ReadResult ReadAttempt(uint8_t* byte, int timeout_ms) override;
  void Close() override { closed_ = true; }
  bool LineClosed() const override { return far_end_leaves_ && failed_; }

 private:
  std::deque<Step> script_;
  std::vector<std::string> writes_;
  std::vector<int> read_timeouts_;
  std::vector<int> waits_;
  size_t take_at_most_ = 0;
  size_t hold_runs_ = 0;
  std::vector<uint8_t> burst_;  // the bytes held by the last read
  std::string definition_;
  size_t fail_writes_after_ = SIZE_MAX;
  size_t hold_writes_after_ = SIZE_MAX;
  bool closed_ = false;
  bool far_end_leaves_ = false;
  bool failed_ = false;  // a call has failed
};

}  // namespace quaylink::testing

#endif  // QUAYLINK_TESTS_SUPPORT_SCRIPTED_PORT_H_

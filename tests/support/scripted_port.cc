/*
 * Plays scripted steps to reads and logs each successful write call as its own entry. A used-up
 * script or closed port fails the read, while a step that finds nothing does not.
 */
#include "tests/support/scripted_port.h"

namespace quaylink::testing {

ScriptedPort& ScriptedPort::Input(std::string_view bytes) {
  for (char c : bytes) script_.push_back(Step{false, static_cast<uint8_t>(c)});
  return *this;
}

ScriptedPort& ScriptedPort::Nothing(int count) {
  for (int i = 0; i < count; ++i) script_.push_back(Step{true, 0});
  return *this;
}

std::string ScriptedPort::Output() const {
  std::string all;
  for (const std::string& w : writes_) all += w;
  return all;
}

bool ScriptedPort::Write(std::string_view text, size_t* written) {
  *written = 0;
  // A failed call adds no entry, so once the limit is reached later calls fail too.
  if (closed_ || writes_.size() >= fail_writes_after_) {
    failed_ = true;
    return false;
  }
  if (take_at_most_ > 0) text = text.substr(0, take_at_most_);
  // The call still succeeds and logs an empty entry, which counts towards both limits.
  if (writes_.size() >= hold_writes_after_) text = text.substr(0, 0);
  writes_.emplace_back(text);
  *written = text.size();
  return true;
}

ReadResult ScriptedPort::ReadAttempt(uint8_t* byte, int timeout_ms) {
  read_timeouts_.push_back(timeout_ms);
  if (closed_ || script_.empty()) {
    failed_ = true;
    return ReadResult::kFailed;
  }
  Step step = script_.front();
  script_.pop_front();
  if (step.nothing) return ReadResult::kNothing;
  *byte = step.byte;
  burst_.clear();
  // The returned byte counts too: with hold_runs_ 3 and script abcd, a is returned, b and c are
  // held.
  while (burst_.size() + 1 < hold_runs_ && !script_.empty() && !script_.front().nothing) {
    burst_.push_back(script_.front().byte);
    script_.pop_front();
  }
  if (!burst_.empty()) Hold(burst_.data(), burst_.data() + burst_.size());
  return ReadResult::kByte;
}

}  // namespace quaylink::testing

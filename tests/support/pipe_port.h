// Two serial ports joined back to back in memory, for running both ends of
// a protocol at once (one of them on a thread of its own). Reads wait on
// the other end's writes with real time-outs; a fault hook may change or
// drop the bytes of each write on the way.
#ifndef QUAYLINK_TESTS_SUPPORT_PIPE_PORT_H_
#define QUAYLINK_TESTS_SUPPORT_PIPE_PORT_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace quaylink::testing {

// One direction of the pair.
struct PipeChannel {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<uint8_t> bytes;
  bool closed = false;
  // Called with each write before it goes in; may change it.
  std::function<void(std::string&)> fault;
  std::string all;  // everything that went in, after the fault
};

class PipePort final : public SerialPort {
 public:
  PipePort(std::shared_ptr<PipeChannel> in, std::shared_ptr<PipeChannel> out)
      : in_(std::move(in)), out_(std::move(out)) {}
  ~PipePort() override { Close(); }

  bool Setup(size_t, size_t) override { return true; }
  bool GetState() override { return true; }
  bool BuildState(const std::string&) override { return true; }
  bool SetState() override { return true; }
  bool SetTimeouts(int, int) override { return true; }
  bool Write(std::string_view text, size_t* written) override {
    std::string bytes(text);
    std::lock_guard<std::mutex> lock(out_->mutex);
    if (out_->closed) return false;
    if (out_->fault) out_->fault(bytes);
    out_->bytes.insert(out_->bytes.end(), bytes.begin(), bytes.end());
    out_->all += bytes;
    out_->changed.notify_all();
    *written = text.size();
    return true;
  }
  bool WaitWatchingLine(int) override { return true; }
  void Close() override {
    for (PipeChannel* channel : {in_.get(), out_.get()}) {
      std::lock_guard<std::mutex> lock(channel->mutex);
      channel->closed = true;
      channel->changed.notify_all();
    }
  }

 protected:
  ReadResult ReadAttempt(uint8_t* byte, int timeout_ms) override {
    std::unique_lock<std::mutex> lock(in_->mutex);
    auto ready = [this] { return !in_->bytes.empty() || in_->closed; };
    if (timeout_ms == kNoTimeLimit) {
      in_->changed.wait(lock, ready);
    } else {
      in_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms < 0 ? 100 : timeout_ms),
                            ready);
    }
    if (in_->bytes.empty()) return in_->closed ? ReadResult::kFailed : ReadResult::kNothing;
    *byte = in_->bytes.front();
    in_->bytes.pop_front();
    return ReadResult::kByte;
  }

 private:
  std::shared_ptr<PipeChannel> in_;
  std::shared_ptr<PipeChannel> out_;
};

}  // namespace quaylink::testing

#endif  // QUAYLINK_TESTS_SUPPORT_PIPE_PORT_H_

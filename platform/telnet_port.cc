/*
 * Wraps a SerialPort so that telnet's commands are answered and removed while the data passes
 * through. TelnetFilter holds the protocol state and does no input or output itself: it consumes
 * one byte at a time and hands back data and replies. TelnetPort feeds it from the wrapped line
 * and queues whatever must go to the client in owed_, which starts out holding the opening offer.
 * Reads, writes and waits all try to send that queue before anything else, which keeps protocol
 * bytes ahead of later text. The remaining calls go to the wrapped line.
 */
#include "platform/telnet_port.h"

#include <chrono>

namespace quaylink {
namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

constexpr uint8_t kBinary = 0;
constexpr uint8_t kEcho = 1;
constexpr uint8_t kSuppressGoAhead = 3;

constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;

bool ServerTakes(uint8_t option) {
  return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}

bool ClientMayTake(uint8_t option) {
  return option == kBinary || option == kSuppressGoAhead;
}

void Say(std::string* reply, uint8_t verb, uint8_t option) {
  reply->push_back(static_cast<char>(kIac));
  reply->push_back(static_cast<char>(verb));
  reply->push_back(static_cast<char>(option));
}

}  // namespace

TelnetFilter::TelnetFilter() {
  ours_.fill(Option::kOff);
  theirs_.fill(Option::kOff);
  // What Offer() asks for.
  ours_[kEcho] = Option::kAsked;
  // These marks must agree with the verbs in Offer(). An option offered but not marked would have
  // the client's acceptance taken for a new request and answered again.
  ours_[kSuppressGoAhead] = Option::kAsked;
  ours_[kBinary] = Option::kAsked;
  theirs_[kBinary] = Option::kAsked;
}

std::string TelnetFilter::Offer() {
  std::string offer;
  Say(&offer, kWill, kEcho);
  Say(&offer, kWill, kSuppressGoAhead);
  Say(&offer, kWill, kBinary);
  Say(&offer, kDo, kBinary);
  return offer;
}

std::string TelnetFilter::Escape(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (char c : text) {
    escaped.push_back(c);
    if (static_cast<uint8_t>(c) == kIac) escaped.push_back(c);
  }
  return escaped;
}

bool TelnetFilter::ClientBinary() const {
  return theirs_[kBinary] == Option::kOn;
}

// A state machine that keeps its stage between calls, so a command may be split across reads at
// any point. `*data` is written only when the result is true.
bool TelnetFilter::Take(uint8_t byte, uint8_t* data, std::string* reply) {
  switch (stage_) {
    case Stage::kData:
      if (byte == kIac) {
        stage_ = Stage::kCommand;
        return false;
      }
      // The CR was already delivered when it came, so its companion is just swallowed: 13, 10
      // yields 13 alone, while 13, 65 yields both bytes. Commands between the two leave after_cr_
      // as it is, so the pair is still recognised.
      if (after_cr_ && !ClientBinary() && (byte == 0 || byte == kLf)) {
        after_cr_ = false;
        return false;
      }
      after_cr_ = byte == kCr;
      *data = byte;
      return true;
    case Stage::kCommand:
      // Going back to data first means that a command without an option byte ends here and is
      // dropped.
      stage_ = Stage::kData;
      if (byte == kIac) {
        after_cr_ = false;
        *data = byte;
        return true;
      }
      if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
        verb_ = byte;
        stage_ = Stage::kOption;
      } else if (byte == kSb) {
        stage_ = Stage::kSub;
      }
      return false;
    case Stage::kOption:
      stage_ = Stage::kData;
      Negotiate(verb_, byte, reply);
      return false;
    case Stage::kSub:
      if (byte == kIac) stage_ = Stage::kSubCommand;
      return false;
    case Stage::kSubCommand:
      // Only IAC SE ends a subnegotiation. A doubled IAC inside it returns to kSub, so an escaped
      // 255 followed by 240 does not end it early.
      stage_ = byte == kSe ? Stage::kData : Stage::kSub;
      return false;
  }
  return false;
}

// DO and DONT concern the server's side, WILL and WONT the client's. The two are tracked apart
// because the same option can be on in one direction and off in the other. Each table has 256
// entries, so any option byte is a valid index.
void TelnetFilter::Negotiate(uint8_t verb, uint8_t option, std::string* reply) {
  bool asks_on = verb == kDo || verb == kWill;
  bool about_us = verb == kDo || verb == kDont;
  Option& side = about_us ? ours_[option] : theirs_[option];
  uint8_t yes = about_us ? kWill : kDo;
  uint8_t no = about_us ? kWont : kDont;
  if (asks_on) {
    if (side == Option::kOn) return;
    if (side == Option::kAsked) {  // the answer to our own request
      side = Option::kOn;
      return;
    }
    // For example, WILL ECHO from the client is not about us and ClientMayTake(1) is false, so the
    // reply is DONT ECHO and the state stays as it was.
    if (about_us ? ServerTakes(option) : ClientMayTake(option)) {
      side = Option::kOn;
      Say(reply, yes, option);
    } else {
      Say(reply, no, option);
    }
    return;
  }
  // Only switching off something that was on is confirmed. A refusal of our own offer finds kAsked
  // and is recorded without a reply.
  if (side == Option::kOn) Say(reply, no, option);
  side = Option::kOff;
}

namespace {

using Clock = std::chrono::steady_clock;

class TelnetPort final : public SerialPort {
 public:
  explicit TelnetPort(std::unique_ptr<SerialPort> line)
      : line_(std::move(line)), owed_(TelnetFilter::Offer()) {}

  bool Setup(size_t receive_queue, size_t transmit_queue) override {
    return line_->Setup(receive_queue, transmit_queue);
  }
  bool GetState() override { return line_->GetState(); }
  bool BuildState(const std::string& definition) override { return line_->BuildState(definition); }
  DefinitionFault BuildFault() const override { return line_->BuildFault(); }
  bool SetState() override { return line_->SetState(); }
  bool SetTimeouts(int read_timeout_ms, int write_timeout_ms) override {
    read_timeout_ms_ = read_timeout_ms;
    return line_->SetTimeouts(read_timeout_ms, write_timeout_ms);
  }

  bool Write(std::string_view text, size_t* written) override;
  bool WaitWatchingLine(int milliseconds) override {
    return SendOwed() && line_->WaitWatchingLine(milliseconds);
  }
  ReadResult ReadAttempt(uint8_t* byte, int timeout_ms) override;
  void Close() override {
    // A single last attempt; the line is closed whatever its result.
    SendOwed();
    line_->Close();
  }

  std::string LastError() const override { return line_->LastError(); }
  bool LineClosed() const override { return line_->LineClosed(); }
  std::string LineSettings() override {
    std::string settings = line_->LineSettings();
    return settings.empty() ? "telnet" : settings + ", telnet";
  }

 private:
  // One write of what the protocol owes the client; what the line does not
  // take stays owed. False when the line fails.
  bool SendOwed() {
    if (owed_.empty()) return true;
    size_t went = 0;
    if (!line_->Write(owed_, &went)) return false;
    // After a short write only the part that went is removed, so the next call resumes at the
    // exact byte.
    owed_.erase(0, went);
    return true;
  }

  std::unique_ptr<SerialPort> line_;
  TelnetFilter filter_;
  std::string owed_;
  int read_timeout_ms_ = 100;
};

bool TelnetPort::Write(std::string_view text, size_t* written) {
  *written = 0;
  if (!SendOwed()) return false;
  // What is owed goes first: until it has gone, none of the text does.
  if (!owed_.empty()) return true;
  std::string escaped = TelnetFilter::Escape(text);
  size_t went = 0;
  bool ok = line_->Write(escaped, &went);
  // Count the bytes of `text` that went; a doubled IAC cut in the middle
  // counts as gone, its second half owed.
  size_t at = 0;
  // `went` counts escaped bytes, but the caller needs a count in `text`. For A, 255, B the line is
  // given A, 255, 255, B; if 2 bytes went, A counts, the 255 counts as half sent, and its second
  // half becomes the first owed byte. Had it been reported unsent, the caller's repeat would send
  // 255 once too often.
  for (char c : text) {
    size_t size = static_cast<uint8_t>(c) == kIac ? 2 : 1;
    if (at + size <= went) {
      at += size;
      ++*written;
      continue;
    }
    if (size == 2 && at + 1 == went) {
      owed_.push_back(c);
      ++*written;
    }
    break;
  }
  return ok;
}

ReadResult TelnetPort::ReadAttempt(uint8_t* byte, int timeout_ms) {
  if (!SendOwed()) return ReadResult::kFailed;
  // A negative time-out stands for the one last given to SetTimeouts(), or 100 ms before that.
  if (timeout_ms < 0) timeout_ms = read_timeout_ms_;
  const bool no_limit = timeout_ms == kNoTimeLimit;
  // Fixed once for the whole call, so a stream of telnet commands without data can't keep
  // extending the wait.
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(no_limit ? 0 : timeout_ms);
  for (;;) {
    // Rounded up, so that a remainder of 0.4 ms waits 1 ms rather than spinning with a time-out of
    // 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    int wait = no_limit ? kNoTimeLimit : left > 0 ? static_cast<int>(left) : 0;
    uint8_t raw = 0;
    ReadResult result = line_->Read(&raw, wait);
    if (result != ReadResult::kByte) return result;
    std::string reply;
    bool is_data = filter_.Take(raw, byte, &reply);
    if (!reply.empty()) {
      owed_ += reply;
      // Answers go out before the wait goes on, since the client may hold its data back until it
      // has them.
      if (!SendOwed()) return ReadResult::kFailed;
    }
    if (is_data) return ReadResult::kByte;
  }
}

}  // namespace

std::unique_ptr<SerialPort> WrapInTelnet(std::unique_ptr<SerialPort> line) {
  return std::make_unique<TelnetPort>(std::move(line));
}

}  // namespace quaylink

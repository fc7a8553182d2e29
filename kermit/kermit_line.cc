#include "kermit/kermit_line.h"

#include <algorithm>
#include <chrono>

namespace quaylink::kermit {

namespace {

constexpr uint8_t kCtrlC = 3;
// Bytes taken between looks at the clock while no packet completes.
constexpr int kClockEveryBytes = 2048;
// The longest single wait on the port while waiting without a limit.
constexpr int kLongWaitMs = 1000;

bool SevenBitLine(const ServerState& state) {
  const std::string& parity = state.Settings.ParityText;
  bool no_parity = parity.empty() || parity == "N" || parity == "n" || parity == "0";
  return state.Settings.DataBitsText == "7" || !no_parity;
}

}  // namespace

KermitLine::KermitLine(ServerState& state, const Timing& timing)
    : line_(state), timing_(timing), seven_bit_(SevenBitLine(state)) {
  parser_.set_seven_bit(seven_bit_);
  ResetSession();
  Progress();
}

int64_t KermitLine::Now() {
  if (timing_.now_ms) return timing_.now_ms();
  using std::chrono::milliseconds;
  return std::chrono::duration_cast<milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void KermitLine::ResetSession() {
  session_ = Session{};
  session_.out.every_control = seven_bit_;
  if (timing_.packet_timeout_ms > 0) session_.timeout_ms = timing_.packet_timeout_ms;
  parser_.set_check(1);
}

void KermitLine::Settled(const Session& session) {
  session_ = session;
  if (timing_.packet_timeout_ms > 0) session_.timeout_ms = timing_.packet_timeout_ms;
  parser_.set_check(session_.check);
}

KermitLine::Got KermitLine::Read(int timeout_ms, Packet* packet) {
  bool endless = timeout_ms == kNoTimeLimit;
  int64_t deadline = endless ? 0 : Now() + timeout_ms;
  int wait = endless ? kLongWaitMs : std::clamp(timeout_ms, 0, kLongWaitMs);
  int ctrl_c = 0;
  int since_clock = 0;
  for (;;) {
    std::optional<uint8_t> byte = line_.Read(wait);
    if (!byte) {
      if (endless) continue;
      int64_t left = deadline - Now();
      if (left <= 0 || Stalled()) return Got::kNothing;
      wait = static_cast<int>(std::min<int64_t>(left, kLongWaitMs));
      continue;
    }
    if (!parser_.InPacket() && (*byte & 0x7F) != kMark) {
      ctrl_c = (*byte & 0x7F) == kCtrlC ? ctrl_c + 1 : 0;
      if (ctrl_c >= 2) return Got::kInterrupted;
    } else {
      switch (parser_.Take(*byte, packet)) {
        case PacketParser::Result::kPacket:
          line_.MovedForward();
          return Got::kPacket;
        case PacketParser::Result::kBad:
          return Got::kBad;
        case PacketParser::Result::kNone:
          break;
      }
    }
    if (!endless && ++since_clock >= kClockEveryBytes) {
      since_clock = 0;
      if (Now() >= deadline || Stalled()) return Got::kNothing;
    }
  }
}

void KermitLine::Send(char type, int seq, std::string_view data) {
  out_.clear();
  AppendPacket(out_, session_.framing, session_.check, type, seq, data);
  line_.Send(out_);
}

void KermitLine::SendError(int seq, std::string_view message) {
  std::string data;
  Encode(session_.out, message, kMaxShortLen - 5, data);
  Send('E', seq, data);
}

}  // namespace quaylink::kermit

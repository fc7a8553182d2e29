// The sending side's window: packets go out while fewer than the agreed
// number wait for their ACK; each waiting packet is kept as sent, so a NAK
// or a time-out sends exactly that one again (the oldest one on a
// time-out). With a window of 1 this is plain stop-and-wait.
#ifndef QUAYLINK_KERMIT_SEND_WINDOW_H_
#define QUAYLINK_KERMIT_SEND_WINDOW_H_

#include <array>
#include <string>
#include <string_view>

#include "kermit/kermit_line.h"

namespace quaylink::kermit {

// Why a transfer stopped before its end.
enum class Stop {
  kNone,
  kPeerError,    // an E packet came (its text in error_text())
  kInterrupted,  // two Ctrl-C from the remote user
  kFailed,       // too many tries, or no progress within the idle bound
};

class SendWindow {
 public:
  explicit SendWindow(KermitLine& line) : line_(line) {}

  // The next packet put gets `seq`; nothing is outstanding.
  void Begin(int seq);
  // Sends a packet as soon as the window has room; a data packet is dropped
  // instead once an ACK asked to skip (see skip()). False when the
  // transfer has stopped (see stop()).
  bool Put(char type, std::string_view data);
  // Waits until every packet put has its ACK. False when stopped.
  bool Flush();
  // Put and Flush: the ACK's data, or nothing when stopped.
  bool Exchange(char type, std::string_view data, std::string* ack);

  int next_seq() const { return next_; }
  Stop stop() const { return stop_; }
  const std::string& error_text() const { return error_text_; }
  // 'X' or 'Z' when an ACK asked to end the file or the batch; else 0.
  char skip() const { return skip_; }
  void ClearSkip() { skip_ = 0; }
  // Ends the transfer from this side: tells the peer with an E packet.
  void Fail(std::string_view message);

 private:
  struct Slot {
    std::string wire;
    std::string ack;
    char type = 0;
    bool acked = false;
    int tries = 0;
  };
  int Outstanding() const { return (next_ - base_ + 64) % 64; }
  // Takes one answer of the peer within `timeout_ms`; false when stopped.
  bool Await(int timeout_ms);
  bool Resend(int seq);
  void Take(const Packet& packet);

  KermitLine& line_;
  std::array<Slot, 64> slots_;
  int base_ = 0;  // oldest packet without its ACK
  int next_ = 0;
  Stop stop_ = Stop::kNone;
  std::string error_text_;
  char skip_ = 0;
  Packet packet_;
};

}  // namespace quaylink::kermit

#endif  // QUAYLINK_KERMIT_SEND_WINDOW_H_

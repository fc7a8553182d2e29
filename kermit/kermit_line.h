// The line as a Kermit transfer uses it: packets read within a time-out,
// packets sent in one write each, the two Ctrl-C of the remote user, and the
// bound on a transfer that stops moving.
#ifndef QUAYLINK_KERMIT_KERMIT_LINE_H_
#define QUAYLINK_KERMIT_KERMIT_LINE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/server_state.h"
#include "kermit/init.h"
#include "kermit/packet.h"
#include "protocol/protocol_files.h"
#include "protocol/protocol_line.h"

namespace quaylink::kermit {

// The protocol's name in the event log.
inline constexpr char kKermitName[] = "Kermit";

// The time rules of a transfer; tests shorten them or bring their own clock.
struct Timing {
  // Without a packet that moves the transfer on for this long, it ends as a
  // cancel does, however many packets come meanwhile.
  int idle_limit_ms = 60000;
  // Sends of one packet before the transfer gives up.
  int retries = 10;
  // The wait for a packet of the peer before asking again; 0: what the
  // peer asked for in its Send-Init.
  int packet_timeout_ms = 0;
  // Milliseconds of a steady clock; empty: the system's.
  std::function<int64_t()> now_ms;
};

class KermitLine {
 public:
  KermitLine(ServerState& state, const Timing& timing);

  ServerState& state() { return line_.state(); }
  const Timing& timing() const { return timing_; }
  Session& session() { return session_; }
  PacketParser& parser() { return parser_; }
  // The line carries 7 data bits (set up so, or with a parity).
  bool seven_bit() const { return seven_bit_; }

  enum class Got { kPacket, kBad, kNothing, kInterrupted };
  // The next packet within `timeout_ms` (kNoTimeLimit: however long it
  // takes). kInterrupted: two Ctrl-C came outside a packet. kNothing also
  // when the idle bound has run out.
  Got Read(int timeout_ms, Packet* packet);

  // Frames and sends one packet with the session's framing and check.
  void Send(char type, int seq, std::string_view data);
  void SendBytes(std::string_view bytes) { line_.Send(bytes); }
  // An E packet with `message`.
  void SendError(int seq, std::string_view message);

  // The transfer moved on: the idle bound starts again.
  void Progress() { progress_at_ = Now(); }
  bool Stalled() { return Now() - progress_at_ >= timing_.idle_limit_ms; }
  // Back to the state before any Send-Init: check 1, short packets.
  void ResetSession();
  // The session the Send-Init exchange settled on takes effect.
  void Settled(const Session& session);
  // Drops what the peer still sends after a transfer ended.
  void Drain() { line_.Drain(); }
  // The shared line below, for a received file's writer.
  protocol::ProtocolLine& protocol_line() { return line_; }

 private:
  int64_t Now();

  protocol::ProtocolLine line_;
  Timing timing_;
  Session session_;
  PacketParser parser_;
  bool seven_bit_ = false;
  int64_t progress_at_ = 0;
  std::string out_;
};

}  // namespace quaylink::kermit

#endif  // QUAYLINK_KERMIT_KERMIT_LINE_H_

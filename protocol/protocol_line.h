// The link as the standard file-transfer protocols (XMODEM, YMODEM, ZMODEM,
// Kermit) use it: reads with a time-out, one byte read back, a bounded wait, the
// cancel sequence, and the drain that leaves nothing of a transfer for the
// command line.
//
// Everything goes through the link primitives' rules: a read or write that
// fails is fatal (the line has gone), a stop request ends the process with
// the open files closed. A protocol therefore keeps the file it transfers in
// `ServerState::TransferFile` and holds no byte meant for it elsewhere while
// it reads.
#ifndef QUAYLINK_PROTOCOL_PROTOCOL_LINE_H_
#define QUAYLINK_PROTOCOL_PROTOCOL_LINE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/server_state.h"

namespace quaylink::protocol {

class BlockWriter;

inline constexpr uint8_t kBs = 0x08;
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kXon = 0x11;
inline constexpr uint8_t kXoff = 0x13;

// A transfer with no valid frame from the peer for this long ends as a cancel
// does.
inline constexpr int kIdleLimitMs = 60000;

class ProtocolLine {
 public:
  explicit ProtocolLine(ServerState& state) : state_(state) {}

  ServerState& state() { return state_; }

  // One byte within `timeout_ms` (0 looks without waiting); nothing when
  // none came, and that wait counts towards the idle bound.
  std::optional<uint8_t> Read(int timeout_ms);
  // The bytes the port holds already, for a reader that takes many at once:
  // `*count` of them from the pointer (none after an Unread, or when the
  // port holds none: Read() then fetches more). Take() passes them as read.
  const uint8_t* Held(size_t* count);
  void Take(size_t count);
  // Makes `byte` the next one Read delivers.
  void Unread(uint8_t byte) { pushed_back_ = byte; }
  // A reply byte of the peer while this side sends: an XOFF holds until XON
  // (both dropped); nothing when none came or the idle bound ran out while
  // held.
  std::optional<uint8_t> ReadReply(int timeout_ms);

  void Send(std::string_view bytes);

  // A valid frame came: the idle bound starts again.
  void FrameSeen() { idle_ms_ = 0; }
  // Bytes that formed no frame count as this much waiting.
  void CountGarbage(int ms) { idle_ms_ += ms; }
  bool IdleTooLong() const { return idle_ms_ >= kIdleLimitMs; }

  // While set, `writer` hands its held bytes to the file before any read
  // that may wait (see BlockWriter); null unties it.
  void HoldFor(BlockWriter* writer) { writer_ = writer; }

  // Tells the peer the transfer ends: CAN eight times, then eight
  // backspaces over them on a terminal.
  void SendCancel();
  // Reads and drops what the peer still sends once a transfer has ended
  // (the ends of its last frames, its cancel sequence), until `quiet_ms`
  // pass without a byte or `limit_ms` have gone by.
  void Drain(int quiet_ms = 300, int limit_ms = 3000);

 private:
  ServerState& state_;
  static constexpr int kStopCheckBytes = 4096;

  std::optional<uint8_t> pushed_back_;
  BlockWriter* writer_ = nullptr;
  int idle_ms_ = 0;
  int since_stop_check_ = kStopCheckBytes;
  bool waited_ = true;
};

}  // namespace quaylink::protocol

#endif  // QUAYLINK_PROTOCOL_PROTOCOL_LINE_H_

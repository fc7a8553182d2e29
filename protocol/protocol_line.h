// The link as the standard file-transfer protocols (XMODEM, YMODEM, ZMODEM,
// Kermit) use it: reads with a time-out, one byte read back, a bounded wait, the
// cancel sequence, and the drain that leaves nothing of a transfer for the
// command line.
//
// Everything goes through the link primitives' rules: a read or write that
// fails is fatal (the line has gone), unless the far end of a stream line
// has left, which ends the session normally (link/link.h); a stop request
// ends the process with the open files closed. A protocol therefore keeps the file it transfers in
// `ServerState::TransferFile` and holds no byte meant for it elsewhere while
// it reads.
#ifndef QUAYLINK_PROTOCOL_PROTOCOL_LINE_H_
#define QUAYLINK_PROTOCOL_PROTOCOL_LINE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/server_state.h"
#include "protocol/forward_progress.h"

namespace quaylink::protocol {

class BlockWriter;

inline constexpr uint8_t kBs = 0x08;
inline constexpr uint8_t kCan = 0x18;
inline constexpr uint8_t kXon = 0x11;
inline constexpr uint8_t kXoff = 0x13;

class ProtocolLine {
 public:
  explicit ProtocolLine(ServerState& state)
      : state_(state), progress_(state.ProtocolClock), taken_(state.ProtocolClock) {}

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
  // (both dropped); nothing when none came, or when the idle bound has run
  // out while held or while flow bytes alone came.
  std::optional<uint8_t> ReadReply(int timeout_ms);

  // Writes `bytes`, waiting while the peer holds the line, but not beyond
  // the idle bound: see IdleTooLong().
  void Send(std::string_view bytes);

  // A frame moved the transfer forward (protocol/forward_progress.h): the
  // idle bound starts again. Nothing else restarts it.
  void MovedForward() {
    progress_.Moved();
    exhausted_ = false;
  }
  // The idle bound has run out: the transfer ends as a cancel does. Looks
  // at the clock: a reader that drops bytes asks every so many of them
  // (kFlowCheckBytes), not for each.
  static constexpr int kFlowCheckBytes = 1024;
  bool IdleTooLong() {
    if (held_out_) return true;
    if (!exhausted_) exhausted_ = progress_.Exhausted();
    return exhausted_;
  }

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
  ForwardProgress progress_;
  bool exhausted_ = false;
  // Since a write last took a byte; once that is the idle bound, the line
  // is held out for the rest of the transfer.
  ForwardProgress taken_;
  bool held_out_ = false;
  int flow_bytes_ = 0;
  BlockWriter* writer_ = nullptr;
  int since_stop_check_ = kStopCheckBytes;
  bool waited_ = true;
};

}  // namespace quaylink::protocol

#endif  // QUAYLINK_PROTOCOL_PROTOCOL_LINE_H_

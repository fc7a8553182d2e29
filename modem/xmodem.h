// XMODEM, both directions, and the block layer YMODEM shares with it
// (modem/ymodem.h), over the link (protocol/protocol_line.h).
//
// A block is SOH (128 data bytes) or STX (1024), its number and the
// number's complement, the data, and CRC-16 (high byte first) or a one-byte
// sum. The receiver asks with "C" for CRC-16 and NAK for the sum, and
// acknowledges each block with ACK; the sender ends with EOT. Two CAN where
// a block or an answer is due cancel; the idle bound (no new block taken or
// acknowledged for 60 s, protocol/forward_progress.h) ends the transfer as a
// cancel does.
#ifndef QUAYLINK_MODEM_XMODEM_H_
#define QUAYLINK_MODEM_XMODEM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/server_state.h"
#include "protocol/protocol_line.h"

namespace quaylink::modem {

inline constexpr uint8_t kSoh = 0x01;
inline constexpr uint8_t kStx = 0x02;
inline constexpr uint8_t kEot = 0x04;
inline constexpr uint8_t kAck = 0x06;
inline constexpr uint8_t kNak = 0x15;
inline constexpr uint8_t kSub = 0x1A;  // the padding after a file's last byte

// The wait for an answer or a block's first byte before asking again, and
// for each further byte of a block.
inline constexpr int kBlockAnswerWaitMs = 10000;
inline constexpr int kBlockByteWaitMs = 1000;
// Tries of one block before the transfer is given up.
inline constexpr int kBlockTries = 10;

enum class BlockRead { kBlock, kEndOfFile, kCancelled, kTimeout, kBad };

struct Block {
  uint8_t number = 0;
  std::string data;  // 128 or 1024 bytes
};

// Reads one block, the EOT or the peer's cancel; the first byte within
// `first_wait_ms`. `crc` says which check follows the data.
BlockRead ReadBlock(protocol::ProtocolLine& line, bool crc, int first_wait_ms, Block* block);

// The bytes of block `number` holding `count` bytes of `data`, padded with
// SUB to `block_size` (128 or 1024).
std::string MakeBlock(uint8_t number, const uint8_t* data, size_t count, size_t block_size,
                      bool crc);

// After a bad block: drops what still comes until a second of quiet.
void Purge(protocol::ProtocolLine& line);

// The receiving side's one retry and cancel policy, for XMODEM and YMODEM
// alike: a bad block is purged, and the kBlockTries-th in a row ends the
// transfer; a time-out once the idle bound has run out ends it too, each with
// a cancel sent; the peer's cancel ends it at once. What the receiver asks
// again with, and what it makes of a block or the EOT, stay its own.
class BlockReceiver {
 public:
  enum class Next {
    kBlock,      // a valid block is in `*block`
    kEndOfFile,  // the sender's EOT, not yet answered
    kTimedOut,   // no block in the wait: ask again
    kBad,        // a bad block, purged: ask again
    kEnded,      // the transfer is over; outcome() says how
  };

  explicit BlockReceiver(protocol::ProtocolLine& line) : line_(line) {}

  // Reads the next block (`crc`: CRC-16 follows the data), its first byte
  // within `first_wait_ms`.
  Next Read(bool crc, int first_wait_ms, Block* block);
  // A new block or the EOT taken: the idle bound and the run of bad blocks
  // start again. A block repeated is no progress.
  void Progress();
  // After kEnded: "partial (no answer)", "partial (line errors)" or
  // "partial (cancelled)".
  const std::string& outcome() const { return outcome_; }

 private:
  protocol::ProtocolLine& line_;
  int errors_ = 0;
  std::string outcome_;
};

// The receiver's ask to start: "C" (CRC-16) or NAK (sum).
enum class StartAsk { kCrc, kSum, kCancelled, kFailed };
StartAsk WaitForStart(protocol::ProtocolLine& line);

enum class BlockSend { kAcked, kCancelled, kFailed };
// Sends `bytes` (a block or EOT) until the receiver answers ACK; NAK or no
// answer sends them again, kBlockTries times at most.
// A receiver may end right after its last ACK, and that ACK may never
// arrive: the last step of a transfer is tried `tries` times with
// `wait_ms` each.
// With `c_resends`, a "C" also asks again (YMODEM's block 0, which a
// receiver that missed it asks for with "C").
BlockSend SendUntilAcked(protocol::ProtocolLine& line, std::string_view bytes,
                         int tries = kBlockTries, int wait_ms = kBlockAnswerWaitMs,
                         bool c_resends = false);
// The tries and wait of a transfer's last step.
inline constexpr int kLastStepTries = 3;
inline constexpr int kLastStepWaitMs = 2000;

// SX: sends the file `path` in 128-byte blocks; the name is not sent.
void SendXmodemFile(ServerState& state, std::string_view word, const std::string& path);

// RX: receives one file and stores it as `name` (already reduced to the
// received-file rules); with no length in XMODEM it keeps the last block's
// padding.
void ReceiveXmodemFile(ServerState& state, std::string_view word, const std::string& name);

}  // namespace quaylink::modem

#endif  // QUAYLINK_MODEM_XMODEM_H_

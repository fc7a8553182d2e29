#include "modem/xmodem.h"

#include <algorithm>
#include <vector>

#include "protocol/block_writer.h"
#include "protocol/crc.h"
#include "protocol/protocol_files.h"

namespace quaylink::modem {

namespace {

constexpr std::string_view kXmodem = "XMODEM";
constexpr size_t kXmodemBlock = 128;
// "C" asks before the receiver falls back to NAK and the sum.
constexpr int kCrcAsks = 3;
constexpr int kFirstAskWaitMs = 3000;

std::string OneByte(uint8_t byte) {
  return std::string(1, static_cast<char>(byte));
}

// True when a second CAN follows within a second.
bool SecondCan(protocol::ProtocolLine& line) {
  std::optional<uint8_t> next = line.Read(kBlockByteWaitMs);
  if (next == protocol::kCan) return true;
  if (next) line.Unread(*next);
  return false;
}

}  // namespace

BlockRead ReadBlock(protocol::ProtocolLine& line, bool crc, int first_wait_ms, Block* block) {
  std::optional<uint8_t> first = line.Read(first_wait_ms);
  if (!first) return BlockRead::kTimeout;
  size_t size = 0;
  switch (*first) {
    case kSoh:
      size = 128;
      break;
    case kStx:
      size = 1024;
      break;
    case kEot:
      return BlockRead::kEndOfFile;
    case protocol::kCan:
      return SecondCan(line) ? BlockRead::kCancelled : BlockRead::kBad;
    default:
      return BlockRead::kBad;
  }
  size_t rest = 2 + size + (crc ? 2 : 1);
  std::vector<uint8_t> bytes;
  bytes.reserve(rest);
  for (size_t i = 0; i < rest; ++i) {
    std::optional<uint8_t> got = line.Read(kBlockByteWaitMs);
    if (!got) return BlockRead::kBad;
    bytes.push_back(*got);
  }
  if (static_cast<uint8_t>(bytes[0] + bytes[1]) != 0xFF) return BlockRead::kBad;
  const uint8_t* data = bytes.data() + 2;
  if (crc) {
    uint16_t sent = static_cast<uint16_t>(bytes[2 + size] << 8 | bytes[3 + size]);
    if (protocol::UpdateCrc16(0, data, size) != sent) return BlockRead::kBad;
  } else {
    uint8_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum = static_cast<uint8_t>(sum + data[i]);
    if (sum != bytes[2 + size]) return BlockRead::kBad;
  }
  block->number = bytes[0];
  block->data.assign(reinterpret_cast<const char*>(data), size);
  return BlockRead::kBlock;
}

std::string MakeBlock(uint8_t number, const uint8_t* data, size_t count, size_t block_size,
                      bool crc) {
  std::string out;
  out.reserve(block_size + 5);
  out.push_back(static_cast<char>(block_size == 1024 ? kStx : kSoh));
  out.push_back(static_cast<char>(number));
  out.push_back(static_cast<char>(0xFF - number));
  size_t start = out.size();
  out.append(reinterpret_cast<const char*>(data), count);
  out.append(block_size - count, static_cast<char>(kSub));
  const uint8_t* body = reinterpret_cast<const uint8_t*>(out.data()) + start;
  if (crc) {
    uint16_t check = protocol::UpdateCrc16(0, body, block_size);
    out.push_back(static_cast<char>(check >> 8));
    out.push_back(static_cast<char>(check & 0xFF));
  } else {
    uint8_t sum = 0;
    for (size_t i = 0; i < block_size; ++i) sum = static_cast<uint8_t>(sum + body[i]);
    out.push_back(static_cast<char>(sum));
  }
  return out;
}

void Purge(protocol::ProtocolLine& line) {
  line.Drain(kBlockByteWaitMs, 10 * kBlockByteWaitMs);
}

BlockReceiver::Next BlockReceiver::Read(bool crc, int first_wait_ms, Block* block) {
  switch (ReadBlock(line_, crc, first_wait_ms, block)) {
    case BlockRead::kBlock:
      return Next::kBlock;
    case BlockRead::kEndOfFile:
      return Next::kEndOfFile;
    case BlockRead::kTimeout:
      if (!line_.IdleTooLong()) return Next::kTimedOut;
      line_.SendCancel();
      outcome_ = "partial (no answer)";
      return Next::kEnded;
    case BlockRead::kBad:
      Purge(line_);
      if (++errors_ < kBlockTries) return Next::kBad;
      line_.SendCancel();
      outcome_ = "partial (line errors)";
      return Next::kEnded;
    case BlockRead::kCancelled:
      break;
  }
  outcome_ = "partial (cancelled)";
  return Next::kEnded;
}

void BlockReceiver::Progress() {
  line_.MovedForward();
  errors_ = 0;
}

StartAsk WaitForStart(protocol::ProtocolLine& line) {
  for (;;) {
    std::optional<uint8_t> got = line.ReadReply(kBlockAnswerWaitMs);
    if (!got) {
      if (line.IdleTooLong()) return StartAsk::kFailed;
      continue;
    }
    switch (*got) {
      case 'C':
        return StartAsk::kCrc;
      case kNak:
        return StartAsk::kSum;
      case protocol::kCan:
        if (SecondCan(line)) return StartAsk::kCancelled;
        break;
      default:
        break;
    }
    // A byte that asks nothing holds nothing open.
    if (line.IdleTooLong()) return StartAsk::kFailed;
  }
}

BlockSend SendUntilAcked(protocol::ProtocolLine& line, std::string_view bytes, int tries,
                         int wait_ms, bool c_resends) {
  for (int tried = 0; tried < tries; ++tried) {
    line.Send(bytes);
    for (;;) {
      std::optional<uint8_t> got = line.ReadReply(wait_ms);
      if (!got) {
        if (line.IdleTooLong()) return BlockSend::kFailed;
        break;
      }
      if (*got == kAck) {
        line.MovedForward();
        return BlockSend::kAcked;
      }
      // Only NAK asks again: a receiver may ask "C" more than once before a
      // block, and taking the second for a NAK would send the block twice.
      if (*got == kNak || (c_resends && *got == 'C')) break;
      // After an EOT, a receiver asking for the next file's block 0 has
      // taken the EOT, its ACK lost or late: the ask stays for the next
      // step.
      if (*got == 'C' && bytes.size() == 1 && static_cast<uint8_t>(bytes[0]) == kEot) {
        line.Unread('C');
        line.MovedForward();
        return BlockSend::kAcked;
      }
      if (*got == protocol::kCan && SecondCan(line)) return BlockSend::kCancelled;
      if (line.IdleTooLong()) return BlockSend::kFailed;
    }
  }
  return BlockSend::kFailed;
}

void SendXmodemFile(ServerState& state, std::string_view word, const std::string& path) {
  protocol::ProtocolLine line(state);
  protocol::SendItem item{path, path};
  uint64_t size = 0;
  int64_t mtime = 0;
  if (!protocol::OpenToSend(state, item, &size, &mtime)) {
    protocol::LogFile(state, word, path, 0, "", "not found");
    return;
  }
  uint64_t sent = 0;
  protocol::KeepOnCutOff keep(state, word, path, &sent, kXmodem);
  StartAsk ask = WaitForStart(line);
  BlockSend result = BlockSend::kFailed;
  if (ask == StartAsk::kCrc || ask == StartAsk::kSum) {
    bool crc = ask == StartAsk::kCrc;
    uint8_t number = 1;
    uint8_t buffer[kXmodemBlock];
    result = BlockSend::kAcked;
    while (result == BlockSend::kAcked && sent < size) {
      size_t count = 0;
      while (count < kXmodemBlock && sent + count < size) {
        size_t got = 0;
        size_t want =
            static_cast<size_t>(std::min<uint64_t>(kXmodemBlock - count, size - sent - count));
        if (!state.TransferFile->Read(buffer + count, want, &got) || got == 0) break;
        count += got;
      }
      if (count == 0) break;  // the file is shorter than it said
      result = SendUntilAcked(line, MakeBlock(number++, buffer, count, kXmodemBlock, crc));
      if (result == BlockSend::kAcked) sent += count;
    }
    // Every block is acknowledged: an EOT whose ACK never comes still ends
    // a complete file.
    if (result == BlockSend::kAcked && SendUntilAcked(line, OneByte(kEot), kLastStepTries,
                                                      kLastStepWaitMs) == BlockSend::kCancelled) {
      result = BlockSend::kCancelled;
    }
  } else if (ask == StartAsk::kCancelled) {
    result = BlockSend::kCancelled;
  }
  state.TransferFile.reset();
  if (result == BlockSend::kFailed) line.SendCancel();
  protocol::LogFile(state, word, path, sent, kXmodem,
                    result == BlockSend::kAcked       ? "complete"
                    : result == BlockSend::kCancelled ? "partial (cancelled)"
                                                      : "partial (no answer)");
  line.Drain();
}

void ReceiveXmodemFile(ServerState& state, std::string_view word, const std::string& name) {
  protocol::ProtocolLine line(state);
  uint64_t have = 0;
  bool exists = false;
  if (!protocol::OpenToReceive(state, name, protocol::Arrival::kReplace, 0, &have, &exists)) {
    protocol::LogFile(state, word, name, 0, kXmodem, "refused (cannot be created)");
    // The sender is told at once rather than left to its time-out.
    line.SendCancel();
    line.Drain();
    return;
  }
  bool crc = true;
  bool started = false;
  int asks = 1;
  uint8_t expected = 1;
  uint64_t stored = 0;
  std::string outcome;
  {
    protocol::KeepOnCutOff keep(state, word, name, &stored, kXmodem);
    protocol::BlockWriter writer(state, line, &stored);
    BlockReceiver receiver(line);
    line.Send("C");
    Block block;
    while (outcome.empty()) {
      BlockReceiver::Next next =
          receiver.Read(crc, started ? kBlockAnswerWaitMs : kFirstAskWaitMs, &block);
      if (writer.failed()) {
        line.SendCancel();
        outcome = "partial (a write failed)";
        break;
      }
      switch (next) {
        case BlockReceiver::Next::kEnded:
          outcome = receiver.outcome();
          break;
        case BlockReceiver::Next::kTimedOut:
          if (!started && ++asks > kCrcAsks) crc = false;
          [[fallthrough]];
        case BlockReceiver::Next::kBad:
          line.Send(started || !crc ? OneByte(kNak) : std::string("C"));
          break;
        case BlockReceiver::Next::kEndOfFile:
          receiver.Progress();
          // The end is confirmed once every byte is in the file.
          if (!writer.Flush()) {
            line.SendCancel();
            outcome = "partial (a write failed)";
            break;
          }
          line.Send(OneByte(kAck));
          outcome = "complete";
          break;
        case BlockReceiver::Next::kBlock: {
          if (block.number == expected) {
            receiver.Progress();
            if (!writer.Put(block.data.data(), block.data.size())) {
              line.SendCancel();
              outcome = "partial (a write failed)";
              break;
            }
            started = true;
            ++expected;
            line.Send(OneByte(kAck));
          } else if (started && block.number == static_cast<uint8_t>(expected - 1)) {
            line.Send(OneByte(kAck));  // again: our answer was lost
          } else {
            line.SendCancel();
            outcome = "partial (blocks out of order)";
          }
          break;
        }
      }
    }
    if (!writer.Flush() && outcome == "complete") outcome = "partial (a write failed)";
  }
  if (!protocol::CloseReceived(state, name, 0, false)) outcome = protocol::kCloseFailed;
  protocol::LogFile(state, word, name, stored, kXmodem, outcome);
  line.Drain();
}

}  // namespace quaylink::modem

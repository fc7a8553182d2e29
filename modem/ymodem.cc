#include "modem/ymodem.h"

#include <algorithm>
#include <optional>

#include "modem/xmodem.h"
#include "protocol/block_writer.h"

namespace quaylink::modem {

namespace {

constexpr std::string_view kYmodem = "YMODEM";
constexpr size_t kLongBlock = 1024;
constexpr size_t kShortBlock = 128;

std::string OneByte(uint8_t byte) {
  return std::string(1, static_cast<char>(byte));
}

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

enum class Sent { kComplete, kCancelled, kFailed };

// One file, from its block 0 to the acknowledged EOT; `*sent` counts the
// data bytes acknowledged.
Sent SendOneFile(protocol::ProtocolLine& line, const protocol::SendItem& item, uint64_t size,
                 int64_t mtime, bool crc, uint64_t* sent) {
  ServerState& state = line.state();
  std::string header = item.name;
  header.push_back('\0');
  header += protocol::FormatFileFacts(size, mtime) + " " +
            protocol::FormatMode(protocol::SentMode(state, item));
  size_t header_block = header.size() <= kShortBlock ? kShortBlock : kLongBlock;
  // Block 0 is padded with NUL, not SUB.
  header.resize(header_block, '\0');
  BlockSend result =
      SendUntilAcked(line, MakeBlock(0, Bytes(header), header.size(), header_block, crc),
                     kBlockTries, kBlockAnswerWaitMs, true);
  if (result != BlockSend::kAcked)
    return result == BlockSend::kCancelled ? Sent::kCancelled : Sent::kFailed;
  StartAsk ask = WaitForStart(line);
  if (ask == StartAsk::kCancelled) return Sent::kCancelled;
  if (ask == StartAsk::kFailed) return Sent::kFailed;
  crc = ask == StartAsk::kCrc;
  uint8_t number = 1;
  uint8_t buffer[kLongBlock];
  while (*sent < size) {
    size_t block_size = size - *sent <= kShortBlock ? kShortBlock : kLongBlock;
    size_t count = 0;
    while (count < block_size && *sent + count < size) {
      size_t got = 0;
      size_t want =
          static_cast<size_t>(std::min<uint64_t>(block_size - count, size - *sent - count));
      if (!state.TransferFile->Read(buffer + count, want, &got) || got == 0) break;
      count += got;
    }
    if (count == 0) break;  // the file is shorter than it said
    result = SendUntilAcked(line, MakeBlock(number++, buffer, count, block_size, crc));
    if (result == BlockSend::kCancelled) return Sent::kCancelled;
    if (result == BlockSend::kFailed) return Sent::kFailed;
    *sent += count;
  }
  result = SendUntilAcked(line, OneByte(kEot));
  if (result == BlockSend::kCancelled) return Sent::kCancelled;
  if (result == BlockSend::kFailed) return Sent::kFailed;
  return Sent::kComplete;
}

}  // namespace

void SendYmodemBatch(ServerState& state, std::string_view word,
                     const std::vector<protocol::SendItem>& files) {
  protocol::ProtocolLine line(state);
  bool go_on = true;
  for (size_t i = 0; i < files.size(); ++i) {
    const protocol::SendItem& item = files[i];
    if (!go_on) {
      protocol::LogFile(state, word, item.path, 0, kYmodem, protocol::kBatchEnded);
      continue;
    }
    uint64_t size = 0;
    int64_t mtime = 0;
    if (!protocol::OpenToSend(state, item, &size, &mtime)) {
      protocol::LogFile(state, word, item.path, 0, "", "not found");
      continue;
    }
    uint64_t sent = 0;
    protocol::KeepOnCutOff keep(state, word, item.path, &sent, kYmodem);
    StartAsk ask = WaitForStart(line);
    Sent outcome = Sent::kFailed;
    if (ask == StartAsk::kCancelled) outcome = Sent::kCancelled;
    if (ask == StartAsk::kCrc || ask == StartAsk::kSum) {
      outcome = SendOneFile(line, item, size, mtime, ask == StartAsk::kCrc, &sent);
    }
    state.TransferFile.reset();
    protocol::LogFile(state, word, item.path, sent, kYmodem,
                      outcome == Sent::kComplete    ? "complete"
                      : outcome == Sent::kCancelled ? "partial (cancelled)"
                                                    : "partial (no answer)");
    if (outcome == Sent::kFailed) line.SendCancel();
    if (outcome != Sent::kComplete) go_on = false;
  }
  if (go_on) {
    StartAsk ask = WaitForStart(line);
    if (ask == StartAsk::kCrc || ask == StartAsk::kSum) {
      std::string empty(kShortBlock, '\0');
      // The batch end carries nothing: a receiver that has ended without
      // its ACK reaching us loses nothing.
      SendUntilAcked(line,
                     MakeBlock(0, Bytes(empty), empty.size(), kShortBlock, ask == StartAsk::kCrc),
                     kLastStepTries, kLastStepWaitMs);
    } else if (ask == StartAsk::kFailed) {
      line.SendCancel();
    }
  }
  line.Drain();
}

namespace {

enum class Received { kNext, kEnd, kCancelled };

// Waits for block 0 and acknowledges it; `*header` gets its data.
Received ReadHeaderBlock(protocol::ProtocolLine& line, std::string* header) {
  BlockReceiver receiver(line);
  line.Send("C");
  Block block;
  for (;;) {
    switch (receiver.Read(true, kBlockAnswerWaitMs / 3, &block)) {
      case BlockReceiver::Next::kTimedOut:
      case BlockReceiver::Next::kBad:
        line.Send("C");
        continue;
      case BlockReceiver::Next::kEnded:
        return Received::kCancelled;
      case BlockReceiver::Next::kEndOfFile:
        // The last file's end again: our answer was lost.
        line.Send(OneByte(kAck));
        continue;
      case BlockReceiver::Next::kBlock:
        break;
    }
    if (block.number != 0) {
      // A data block of the last file again.
      line.Send(OneByte(kAck));
      continue;
    }
    receiver.Progress();
    line.Send(OneByte(kAck));
    *header = block.data;
    return header->empty() || (*header)[0] == '\0' ? Received::kEnd : Received::kNext;
  }
}

}  // namespace

void ReceiveYmodemBatch(ServerState& state, std::string_view word) {
  protocol::ProtocolLine line(state);
  for (;;) {
    std::string header;
    if (ReadHeaderBlock(line, &header) != Received::kNext) break;
    size_t nul = header.find('\0');
    std::string sent = header.substr(0, nul);
    protocol::FileFacts facts = protocol::ParseFileFacts(
        nul == std::string::npos ? std::string_view() : std::string_view(header).substr(nul + 1));
    std::string name = protocol::StoredName(sent);
    uint64_t have = 0;
    bool exists = false;
    bool storing =
        !name.empty() &&
        protocol::OpenToReceive(state, name, protocol::Arrival::kReplace, 0, &have, &exists);
    uint64_t received = 0;  // data bytes of the file, padding left out
    uint64_t stored = 0;
    bool write_failed = false;
    std::string outcome;
    uint8_t expected = 1;
    Block block;
    std::optional<protocol::KeepOnCutOff> keep;
    std::optional<protocol::BlockWriter> writer;
    if (storing) {
      keep.emplace(state, word, name, &stored, kYmodem);
      writer.emplace(state, line, &stored);
    }
    BlockReceiver receiver(line);
    line.Send("C");
    while (outcome.empty()) {
      BlockReceiver::Next next = receiver.Read(true, kBlockAnswerWaitMs, &block);
      if (writer && writer->failed()) write_failed = true;
      switch (next) {
        case BlockReceiver::Next::kTimedOut:
        case BlockReceiver::Next::kBad:
          line.Send(OneByte(kNak));
          break;
        case BlockReceiver::Next::kEnded:
          outcome = receiver.outcome();
          break;
        case BlockReceiver::Next::kEndOfFile:
          receiver.Progress();
          // The end is confirmed once every byte is in the file.
          if (writer && !writer->Flush()) write_failed = true;
          line.Send(OneByte(kAck));
          outcome = write_failed ? "partial (a write failed)" : "complete";
          break;
        case BlockReceiver::Next::kBlock: {
          if (block.number == 0 && expected == 1) {
            // Block 0 again: the sender did not hear our answer.
            line.Send(OneByte(kAck));
            line.Send("C");
            break;
          }
          if (block.number == static_cast<uint8_t>(expected - 1)) {
            line.Send(OneByte(kAck));
            break;
          }
          if (block.number != expected) {
            line.SendCancel();
            outcome = "partial (blocks out of order)";
            break;
          }
          ++expected;
          size_t data_bytes = block.data.size();
          if (facts.length_known) {
            data_bytes = static_cast<size_t>(
                std::min<uint64_t>(data_bytes, facts.length - std::min(facts.length, received)));
          }
          // Blocks past the length the header gave carry nothing.
          if (data_bytes > 0) receiver.Progress();
          received += data_bytes;
          if (storing && !write_failed && data_bytes > 0 &&
              !writer->Put(block.data.data(), data_bytes)) {
            write_failed = true;
          }
          line.Send(OneByte(kAck));
          break;
        }
      }
    }
    if (writer && !writer->Flush() && outcome == "complete") outcome = "partial (a write failed)";
    writer.reset();
    keep.reset();
    bool complete = outcome == "complete";
    // After a failed write the file's data were still all read: the batch
    // goes on.
    bool go_on = complete || (write_failed && outcome == "partial (a write failed)");
    if (storing) {
      if (!protocol::CloseReceived(state, name, facts.mtime, complete))
        outcome = protocol::kCloseFailed;
      protocol::LogFile(state, word, name, stored, kYmodem, outcome);
    } else {
      protocol::LogFile(state, word, name.empty() ? sent : name, 0, kYmodem,
                        name.empty() ? "refused (the name), its data dropped"
                                     : "refused (cannot be created), its data dropped");
    }
    if (!go_on) break;
  }
  line.Drain();
}

}  // namespace quaylink::modem

#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/cut_off_note.h"
#include "modem/zmodem.h"
#include "protocol/crc.h"

namespace quaylink::modem {

namespace {

// Bytes of subpackets gathered into one write while streaming.
constexpr size_t kZmodemWrite = 8192;
// A receiver asking for the same position this often in a row ends the file.
constexpr int kRepeatLimit = 20;

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// The file being sent, read ahead in blocks of kReadAhead (a whole number
// of subpackets) and handed out a subpacket at a time, where a read for each
// subpacket would spend the transfer in system calls.
class ReadAhead {
 public:
  static constexpr size_t kReadAhead = 64 * kZmodemBlock;

  explicit ReadAhead(File& file) : file_(file), buffer_(kReadAhead) {}

  // The next read starts at `offset`; nothing read ahead is kept.
  bool Seek(uint64_t offset) {
    begin_ = end_ = 0;
    return file_.Seek(offset);
  }
  // Up to kZmodemBlock of the next bytes, never more than `left`: `*count`
  // of them at `*bytes`, fewer only at the end of the file. False on a read
  // error.
  bool Next(uint64_t left, const uint8_t** bytes, size_t* count) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kZmodemBlock, left));
    if (end_ - begin_ < want) {
      std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
                buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
      end_ -= begin_;
      begin_ = 0;
      size_t fill = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), left));
      while (end_ < fill) {
        size_t got = 0;
        if (!file_.Read(buffer_.data() + end_, fill - end_, &got)) return false;
        if (got == 0) break;
        end_ += got;
      }
    }
    *count = std::min(want, end_ - begin_);
    *bytes = buffer_.data() + begin_;
    begin_ += *count;
    return true;
  }

 private:
  File& file_;
  std::vector<uint8_t> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

// --- Sender.

class ZSender {
 public:
  ZSender(ServerState& state, std::string_view word)
      : state_(state), line_(state), decoder_(line_), word_(word) {}

  void Run(const std::vector<protocol::SendItem>& files);

 private:
  enum class Outcome { kDone, kSkipped, kEndBatch, kCancelled, kTimedOut };

  // kDone once the receiver has answered ZRINIT, else kCancelled or
  // kTimedOut.
  Outcome Start();
  static const char* OutcomeText(Outcome outcome);
  Outcome SendFile(const protocol::SendItem& item, size_t files_left, uint64_t bytes_left);
  Outcome SendData(uint64_t size, uint64_t* at);
  // An answer of the receiver while data go out; kDone when streaming goes
  // on from `*at` (changed by a ZRPOS: `*restart` set).
  Outcome TakeAnswer(const ZHeader& header, uint64_t* at, bool* restart);
  void Finish();
  void SendBinary(const ZHeader& header) { line_.Send(encoder_.BinaryHeader(header, crc32_)); }
  void SendHex(const ZHeader& header) { line_.Send(ZEncoder::HexHeader(header)); }
  bool FileCrc(uint32_t length, uint32_t* crc);
  // The steps forward of one file: data sent past the furthest point sent
  // before, and the receiver answering for data it had not answered for.
  void Sent(uint64_t at);
  void Confirmed(uint64_t position);

  ServerState& state_;
  protocol::ProtocolLine line_;
  ZDecoder decoder_;
  ZEncoder encoder_;
  std::string_view word_;
  bool crc32_ = false;
  // Bytes the receiver takes before it must answer; 0: no bound.
  uint64_t window_ = 0;
  uint32_t last_rpos_ = 0xFFFFFFFFu;
  int rpos_repeats_ = 0;
  uint64_t furthest_sent_ = 0;
  uint64_t confirmed_ = 0;
};

void ZSender::Sent(uint64_t at) {
  if (at <= furthest_sent_) return;
  furthest_sent_ = at;
  line_.MovedForward();
}

void ZSender::Confirmed(uint64_t position) {
  if (position <= confirmed_) return;
  confirmed_ = position;
  line_.MovedForward();
}

void ZSender::Run(const std::vector<protocol::SendItem>& files) {
  Outcome start = Outcome::kEndBatch;
  {
    // An end of the process before the receiver has answered still gives
    // the first file its line.
    CutOffNoteWhile note(state_, [this, &files](std::string_view why) {
      if (files.empty()) return;
      protocol::LogFile(state_, word_, files[0].path, 0, kZmodem,
                        "partial (cut off: " + std::string(why) + ")");
    });
    start = Start();
  }
  std::vector<uint64_t> sizes;
  uint64_t bytes_left = 0;
  for (const protocol::SendItem& item : files) {
    std::unique_ptr<File> file = state_.platform.OpenForReading(item.path);
    uint64_t size = 0;
    if (!file || !file->Size(&size)) size = 0;
    sizes.push_back(size);
    bytes_left += size;
  }
  bool go_on = start == Outcome::kDone;
  size_t i = 0;
  if (!go_on && !files.empty()) {
    // The receiver never started: its file has its line all the same.
    protocol::LogFile(state_, word_, files[0].path, 0, kZmodem, OutcomeText(start));
    i = 1;
  }
  for (; go_on && i < files.size(); ++i) {
    Outcome outcome = SendFile(files[i], files.size() - i, bytes_left);
    bytes_left -= std::min(bytes_left, sizes[i]);
    if (outcome == Outcome::kTimedOut) line_.SendCancel();
    go_on = outcome == Outcome::kDone || outcome == Outcome::kSkipped;
  }
  for (; i < files.size(); ++i) {
    protocol::LogFile(state_, word_, files[i].path, 0, kZmodem, protocol::kBatchEnded);
  }
  if (go_on) Finish();
  line_.Drain();
}

ZSender::Outcome ZSender::Start() {
  line_.Send("rz\r" + ZEncoder::HexHeader(ZHeader::At(kZrqinit, 0)));
  for (;;) {
    ZHeader header;
    switch (decoder_.AwaitAnswer(&header)) {
      case ZAnswer::kHeader:
        break;
      case ZAnswer::kCancelled:
        return Outcome::kCancelled;
      case ZAnswer::kIdle:
        line_.SendCancel();
        return Outcome::kTimedOut;
      case ZAnswer::kAskAgain:
        SendHex(ZHeader::At(kZrqinit, 0));
        continue;
    }
    switch (header.type) {
      case kZrinit: {
        uint8_t flags = header.p[3];
        crc32_ = (flags & kCanFc32) != 0;
        if (flags & kEscCtl) encoder_.EscapeAll();
        window_ = static_cast<uint64_t>(header.p[0]) | static_cast<uint64_t>(header.p[1]) << 8;
        // A receiver that cannot take data while it writes answers each
        // subpacket.
        if ((flags & (kCanFdx | kCanOvio)) != (kCanFdx | kCanOvio)) window_ = kZmodemBlock;
        return Outcome::kDone;
      }
      case kZchallenge: {
        ZHeader answer = header;
        answer.type = kZack;
        SendHex(answer);
        continue;
      }
      case kZrqinit:
        continue;  // our own, echoed
      default:
        SendHex(ZHeader::At(kZrqinit, 0));
        continue;
    }
  }
}

const char* ZSender::OutcomeText(Outcome outcome) {
  switch (outcome) {
    case Outcome::kDone:
      return "complete";
    case Outcome::kSkipped:
      return "skipped by the receiver";
    case Outcome::kCancelled:
      return "partial (cancelled)";
    case Outcome::kTimedOut:
      return "partial (no answer)";
    case Outcome::kEndBatch:
      break;
  }
  return "partial (the receiver ended)";
}

bool ZSender::FileCrc(uint32_t length, uint32_t* crc) {
  File& file = *state_.TransferFile;
  if (!file.Seek(0)) return false;
  uint32_t running = protocol::kCrc32Start;
  uint64_t left = length == 0 ? UINT64_MAX : length;
  uint8_t buffer[8192];
  while (left > 0) {
    size_t got = 0;
    if (!file.Read(buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, left)), &got)) {
      return false;
    }
    if (got == 0) break;
    running = protocol::UpdateCrc32(running, buffer, got);
    left -= got;
  }
  *crc = ~running;
  return true;
}

ZSender::Outcome ZSender::SendFile(const protocol::SendItem& item, size_t files_left,
                                   uint64_t bytes_left) {
  uint64_t size = 0;
  int64_t mtime = 0;
  if (!protocol::OpenToSend(state_, item, &size, &mtime)) {
    protocol::LogFile(state_, word_, item.path, 0, "", "not found");
    return Outcome::kSkipped;
  }
  if (size > UINT32_MAX) {
    // ZMODEM's positions end at 4 GiB - 1.
    state_.TransferFile.reset();
    protocol::LogFile(state_, word_, item.path, 0, kZmodem, "skipped (too large for ZMODEM)");
    return Outcome::kSkipped;
  }
  uint64_t at = 0;
  protocol::KeepOnCutOff keep(state_, word_, item.path, &at, kZmodem);
  // A new file is a step forward.
  line_.MovedForward();
  furthest_sent_ = 0;
  confirmed_ = 0;
  std::string info = item.name;
  info.push_back('\0');
  // Length, time, mode, serial number (none), files and bytes left.
  info += protocol::FormatFileFacts(size, mtime) + " " +
          protocol::FormatMode(protocol::SentMode(state_, item)) + " 0 " +
          std::to_string(files_left) + " " + std::to_string(bytes_left);
  info.push_back('\0');
  Outcome outcome = Outcome::kEndBatch;
  bool sent = false;
  while (!sent) {
    std::string frame = encoder_.BinaryHeader(ZHeader::Flags(kZfile, kZcbin), crc32_);
    encoder_.AppendSubpacket(&frame, Bytes(info), info.size(), kZcrcw, crc32_);
    line_.Send(frame);
    bool again = false;
    while (!again && !sent) {
      ZHeader header;
      ZAnswer heard = decoder_.AwaitAnswer(&header);
      if (heard == ZAnswer::kCancelled) {
        outcome = Outcome::kCancelled;
        sent = true;
        break;
      }
      if (heard != ZAnswer::kHeader) {
        if (heard == ZAnswer::kIdle) {
          outcome = Outcome::kTimedOut;
          sent = true;
        }
        again = true;
        break;
      }
      switch (header.type) {
        case kZrinit:
          // The receiver's answer to our ZRQINIT, late: the offer stands,
          // and a time-out makes it again.
          break;
        case kZnak:
          again = true;
          break;
        case kZrpos:
          at = std::min<uint64_t>(header.Position(), size);
          outcome = SendData(size, &at);
          sent = true;
          break;
        case kZskip:
          outcome = Outcome::kSkipped;
          sent = true;
          break;
        case kZcrc: {
          uint32_t crc = 0;
          if (!FileCrc(header.Position(), &crc)) crc = 0;
          SendHex(ZHeader::At(kZcrc, crc));
          break;
        }
        case kZferr:
        case kZabort:
        case kZfin:
          outcome = Outcome::kEndBatch;
          sent = true;
          break;
        default:
          break;
      }
    }
  }
  state_.TransferFile.reset();
  protocol::LogFile(state_, word_, item.path, outcome == Outcome::kDone ? size : at, kZmodem,
                    OutcomeText(outcome));
  return outcome;
}

ZSender::Outcome ZSender::TakeAnswer(const ZHeader& header, uint64_t* at, bool* restart) {
  switch (header.type) {
    case kZrpos: {
      uint32_t position = header.Position();
      Confirmed(position);
      rpos_repeats_ = position == last_rpos_ ? rpos_repeats_ + 1 : 0;
      last_rpos_ = position;
      if (rpos_repeats_ >= kRepeatLimit) return Outcome::kTimedOut;
      *at = position;
      *restart = true;
      return Outcome::kDone;
    }
    case kZskip:
      return Outcome::kSkipped;
    case kZferr:
    case kZabort:
    case kZfin:
    case kZcan:
      return Outcome::kEndBatch;
    default:
      return Outcome::kDone;  // a ZACK, or a late ZRINIT: streaming goes on
  }
}

ZSender::Outcome ZSender::SendData(uint64_t size, uint64_t* at) {
  ReadAhead file(*state_.TransferFile);
  std::string out;
  for (;;) {
    // A new data frame from *at.
    if (*at > size) *at = size;
    if (!file.Seek(*at)) return Outcome::kEndBatch;
    out = encoder_.BinaryHeader(ZHeader::At(kZdata, static_cast<uint32_t>(*at)), crc32_);
    uint64_t acked = *at;
    uint64_t out_from = *at;  // the file position the gathered bytes start at
    bool restart = false;
    bool at_end = false;
    while (!restart && !at_end) {
      const uint8_t* data = nullptr;
      size_t count = 0;
      if (!file.Next(size - *at, &data, &count)) return Outcome::kEndBatch;
      *at += count;
      Sent(*at);
      at_end = *at >= size || count < kZmodemBlock;
      bool answer = window_ != 0 && *at - acked >= window_;
      uint8_t end = at_end ? kZcrce : answer ? kZcrcw : kZcrcg;
      encoder_.AppendSubpacket(&out, data, count, end, crc32_);
      // Subpackets go out a few at a time: each write waits for the line to
      // take it, and fewer writes keep the line full.
      if (end == kZcrcg && out.size() < kZmodemWrite) continue;
      line_.Send(out);
      out.clear();
      if (line_.IdleTooLong()) {
        // A peer that stopped reading: the last write did not all go, so
        // only what went before it counts as sent.
        *at = out_from;
        return Outcome::kTimedOut;
      }
      out_from = *at;
      if (end == kZcrcw) {
        // Waits for the receiver's ZACK before the window goes on.
        for (;;) {
          ZHeader header;
          ZAnswer heard = decoder_.AwaitAnswer(&header);
          if (heard == ZAnswer::kCancelled) return Outcome::kCancelled;
          if (heard == ZAnswer::kIdle) return Outcome::kTimedOut;
          if (heard == ZAnswer::kAskAgain) {
            // Start again where the receiver last answered; it asks for
            // its own position if that is not where it stands.
            *at = acked;
            restart = true;
            break;
          }
          if (header.type == kZack) {
            Confirmed(header.Position());
            acked = *at;
            break;
          }
          Outcome outcome = TakeAnswer(header, at, &restart);
          if (outcome != Outcome::kDone) return outcome;
          if (restart) break;
        }
        if (restart) continue;
        out = encoder_.BinaryHeader(ZHeader::At(kZdata, static_cast<uint32_t>(*at)), crc32_);
        out_from = *at;
        continue;
      }
      if (at_end) break;
      // Anything the receiver says while the data stream: an XOFF holds
      // here until XON; a header is taken whole.
      std::optional<uint8_t> reply = line_.ReadReply(0);
      if (reply && (*reply == kZpad || *reply == kZdle)) {
        line_.Unread(*reply);
        ZHeader header;
        ZAnswer heard = decoder_.AwaitAnswer(&header);
        if (heard == ZAnswer::kCancelled) return Outcome::kCancelled;
        if (heard == ZAnswer::kIdle) return Outcome::kTimedOut;
        if (heard == ZAnswer::kHeader) {
          Outcome outcome = TakeAnswer(header, at, &restart);
          if (outcome != Outcome::kDone) return outcome;
        } else {
          // A garbled answer is most likely a ZRPOS: a new frame from here
          // lets the receiver ask again for where it stands.
          restart = true;
        }
      }
    }
    if (restart) continue;
    // End of file: the receiver answers ZRINIT when it has everything.
    SendBinary(ZHeader::At(kZeof, static_cast<uint32_t>(*at)));
    for (;;) {
      ZHeader header;
      ZAnswer heard = decoder_.AwaitAnswer(&header);
      if (heard == ZAnswer::kCancelled) return Outcome::kCancelled;
      if (heard == ZAnswer::kIdle) return Outcome::kTimedOut;
      if (heard == ZAnswer::kAskAgain) {
        SendBinary(ZHeader::At(kZeof, static_cast<uint32_t>(*at)));
        continue;
      }
      if (header.type == kZrinit) {
        line_.MovedForward();
        return Outcome::kDone;
      }
      if (header.type == kZack) continue;
      bool moved = false;
      Outcome outcome = TakeAnswer(header, at, &moved);
      if (outcome != Outcome::kDone) return outcome;
      if (moved) break;
    }
  }
}

void ZSender::Finish() {
  for (int tries = 0; tries < 3; ++tries) {
    SendHex(ZHeader::At(kZfin, 0));
    for (;;) {
      ZHeader header;
      ZRead got = decoder_.ReadHeader(kAnswerWaitMs / 2, &header);
      if (got == ZRead::kCancelled) return;
      if (got != ZRead::kOk || line_.IdleTooLong()) break;
      if (header.type == kZfin) {
        line_.Send("OO");
        return;
      }
    }
  }
}

}  // namespace

void SendZmodemBatch(ServerState& state, std::string_view word,
                     const std::vector<protocol::SendItem>& files) {
  ZSender(state, word).Run(files);
}

}  // namespace quaylink::modem

#include <algorithm>

#include "modem/zmodem.h"
#include "protocol/block_writer.h"
#include "protocol/crc.h"

namespace quaylink::modem {

namespace {

// The furthest a ZMODEM position reaches: a file's length past it cannot be
// asked for, acknowledged or resumed.
constexpr uint64_t kLastPosition = UINT32_MAX;

// --- Receiver.

class ZReceiver {
 public:
  ZReceiver(ServerState& state, std::string_view word)
      : state_(state), line_(state), decoder_(line_), word_(word) {}

  void Run();

 private:
  enum class Outcome { kNext, kEnd, kCancelled };

  void SendHex(const ZHeader& header) { line_.Send(ZEncoder::HexHeader(header)); }
  void SendInit() { SendHex(ZHeader::Flags(kZrinit, kCanFdx | kCanOvio | kCanFc32)); }
  Outcome ReceiveFile(const ZHeader& header, const std::string& info);
  Outcome ReceiveData(const std::string& name, int64_t mtime, uint64_t* position);
  void EndSession();
  // The length of the file `name` here; 0 when there is none.
  uint64_t LocalLength(const std::string& name);
  // Closes the file received so far as partial.
  void KeepPartial(const std::string& name, uint64_t bytes, std::string_view why);

  ServerState& state_;
  protocol::ProtocolLine line_;
  ZDecoder decoder_;
  std::string_view word_;
  std::string last_offer_;
};

void ZReceiver::Run() {
  SendInit();
  for (;;) {
    ZHeader header;
    switch (decoder_.AwaitAnswer(&header)) {
      case ZAnswer::kHeader:
        break;
      case ZAnswer::kIdle:
        line_.SendCancel();
        [[fallthrough]];
      case ZAnswer::kCancelled:
        line_.Drain();
        return;
      case ZAnswer::kAskAgain:
        SendInit();
        continue;
    }
    std::string data;
    uint8_t end = 0;
    switch (header.type) {
      case kZsinit:
      case kZcommand: {
        ZRead got = decoder_.ReadSubpacket(kAnswerWaitMs, &data, &end);
        if (got == ZRead::kCancelled) {
          line_.Drain();
          return;
        }
        if (got != ZRead::kOk) {
          SendHex(ZHeader::At(kZnak, 0));
        } else if (header.type == kZsinit) {
          SendHex(ZHeader::At(kZack, 1));
        } else {
          // Commands from the line are never run: reported as failed.
          SendHex(ZHeader::At(kZcompl, 1));
        }
        continue;
      }
      case kZfile: {
        ZRead got = decoder_.ReadSubpacket(kAnswerWaitMs, &data, &end);
        if (got == ZRead::kCancelled) {
          line_.Drain();
          return;
        }
        if (got != ZRead::kOk) {
          SendHex(ZHeader::At(kZnak, 0));
          continue;
        }
        // A file not offered just before is a step forward; the same offer
        // again is not.
        if (data != last_offer_) line_.MovedForward();
        last_offer_ = data;
        Outcome outcome = ReceiveFile(header, data);
        if (outcome == Outcome::kCancelled) {
          line_.Drain();
          return;
        }
        if (outcome == Outcome::kEnd) {
          EndSession();
          return;
        }
        SendInit();
        continue;
      }
      case kZfin:
        EndSession();
        return;
      case kZfreecnt:
        SendHex(ZHeader::At(kZack, 0xFFFFFFFFu));
        continue;
      default:
        SendInit();
        continue;
    }
  }
}

void ZReceiver::EndSession() {
  SendHex(ZHeader::At(kZfin, 0));
  // The sender's "over and out".
  for (int i = 0; i < 2; ++i) {
    std::optional<uint8_t> got = line_.Read(1000);
    if (!got) break;
    if (*got != 'O') {
      line_.Unread(*got);
      break;
    }
  }
  line_.Drain();
}

uint64_t ZReceiver::LocalLength(const std::string& name) {
  std::unique_ptr<File> file = state_.platform.OpenForReading(name);
  uint64_t size = 0;
  return file && file->Size(&size) ? size : 0;
}

void ZReceiver::KeepPartial(const std::string& name, uint64_t bytes, std::string_view why) {
  protocol::CloseReceived(state_, name, 0, false);
  protocol::LogFile(state_, word_, name, bytes, kZmodem, why);
}

ZReceiver::Outcome ZReceiver::ReceiveFile(const ZHeader& header, const std::string& info) {
  size_t nul = info.find('\0');
  std::string sent = info.substr(0, nul);
  protocol::FileFacts facts = protocol::ParseFileFacts(
      nul == std::string::npos ? std::string_view() : std::string_view(info).substr(nul + 1));
  std::string name = protocol::StoredName(sent);
  if (name.empty()) {
    protocol::LogFile(state_, word_, sent, 0, kZmodem, "refused (the name)");
    SendHex(ZHeader::At(kZskip, 0));
    return Outcome::kNext;
  }
  uint8_t conversion = header.p[3];
  uint8_t management = header.p[2];
  if ((management & kZmskNoLoc) != 0 && !state_.platform.IdentityOf(name).known) {
    protocol::LogFile(state_, word_, name, 0, kZmodem, "skipped (no such file here)");
    SendHex(ZHeader::At(kZskip, 0));
    return Outcome::kNext;
  }
  protocol::Arrival arrival = conversion == kZcresum              ? protocol::Arrival::kResume
                              : (management & kZmMask) == kZmprot ? protocol::Arrival::kProtect
                                                                  : protocol::Arrival::kReplace;
  if (arrival == protocol::Arrival::kResume && LocalLength(name) > kLastPosition) {
    // The rest would be asked for at a position ZMODEM cannot carry.
    protocol::LogFile(state_, word_, name, 0, kZmodem, "skipped (too large to resume by ZMODEM)");
    SendHex(ZHeader::At(kZskip, 0));
    return Outcome::kNext;
  }
  uint64_t have = 0;
  bool exists = false;
  if (!protocol::OpenToReceive(state_, name, arrival, facts.length_known ? facts.length : 0, &have,
                               &exists)) {
    // `exists`: kept as it is (protected, or already whole); else the drive
    // refused it, for a resume as for any other arrival.
    protocol::LogFile(state_, word_, name, 0, kZmodem,
                      exists ? "skipped (the file is there)" : "refused (cannot be created)");
    SendHex(ZHeader::At(kZskip, 0));
    return Outcome::kNext;
  }
  uint64_t position = have;
  protocol::KeepOnCutOff keep(state_, word_, name, &position, kZmodem);
  return ReceiveData(name, facts.mtime, &position);
}

ZReceiver::Outcome ZReceiver::ReceiveData(const std::string& name, int64_t mtime,
                                          uint64_t* position) {
  // `*position` counts what the file took; the stream stands past the bytes
  // the writer holds.
  protocol::BlockWriter writer(state_, line_, position);
  auto at = [&] { return static_cast<uint32_t>(*position + writer.held()); };
  auto keep_partial = [&](std::string_view why) {
    writer.Flush();
    KeepPartial(name, *position, why);
  };
  auto write_failed = [&] {
    KeepPartial(name, *position, "partial (a write failed)");
    SendHex(ZHeader::At(kZskip, 0));
    return Outcome::kNext;
  };
  // A position sent asks the sender to go on from there: every byte before
  // it is in the file first.
  auto ask_from_here = [&] {
    if (!writer.Flush()) return false;
    SendHex(ZHeader::At(kZrpos, at()));
    return true;
  };
  if (!ask_from_here()) return write_failed();
  std::string data;
  for (;;) {
    ZHeader header;
    ZAnswer heard = decoder_.AwaitAnswer(&header);
    if (writer.failed()) return write_failed();
    if (heard == ZAnswer::kCancelled) {
      keep_partial("partial (cancelled)");
      return Outcome::kCancelled;
    }
    if (heard == ZAnswer::kIdle) {
      line_.SendCancel();
      keep_partial("partial (no answer)");
      return Outcome::kCancelled;
    }
    if (heard == ZAnswer::kAskAgain) {
      if (!ask_from_here()) return write_failed();
      continue;
    }
    switch (header.type) {
      case kZdata:
        break;
      case kZeof:
        if (header.Position() == at()) {
          line_.MovedForward();
          if (!writer.Flush()) return write_failed();
          protocol::LogFile(state_, word_, name, *position, kZmodem,
                            protocol::CloseReceived(state_, name, mtime, true)
                                ? "complete"
                                : protocol::kCloseFailed);
          return Outcome::kNext;
        }
        if (!ask_from_here()) return write_failed();
        continue;
      case kZfile: {
        // The offer again, made before our ZRPOS reached the sender: that
        // ZRPOS answers it, and a second one would stop the data the
        // sender has started. A time-out asks again.
        uint8_t end = 0;
        ZRead offer = decoder_.ReadSubpacket(kAnswerWaitMs, &data, &end);
        if (offer == ZRead::kCancelled) {
          keep_partial("partial (cancelled)");
          return Outcome::kCancelled;
        }
        continue;
      }
      case kZfin:
        keep_partial("partial (the sender ended)");
        return Outcome::kEnd;
      default:
        continue;
    }
    if (header.Position() != at()) {
      if (!ask_from_here()) return write_failed();
      continue;
    }
    for (;;) {
      uint8_t end = 0;
      ZRead packet = decoder_.ReadSubpacket(kAnswerWaitMs, &data, &end);
      if (writer.failed()) return write_failed();
      if (packet == ZRead::kCancelled) {
        keep_partial("partial (cancelled)");
        return Outcome::kCancelled;
      }
      if (packet != ZRead::kOk) {
        if (!ask_from_here()) return write_failed();
        break;
      }
      // Past the last position ZMODEM can name the positions would wrap:
      // the file keeps the bytes up to it and ends there.
      uint64_t room = kLastPosition - (*position + writer.held());
      bool too_long = data.size() > room;
      if (!writer.Put(data.data(), too_long ? room : data.size())) return write_failed();
      if (too_long) {
        keep_partial("partial (too large for ZMODEM)");
        SendHex(ZHeader::At(kZskip, 0));
        return Outcome::kNext;
      }
      if (!data.empty()) line_.MovedForward();
      if (end == kZcrcw || end == kZcrcq) SendHex(ZHeader::At(kZack, at()));
      if (end == kZcrcw || end == kZcrce) break;
    }
  }
}

}  // namespace

void ReceiveZmodemBatch(ServerState& state, std::string_view word) {
  ZReceiver(state, word).Run();
}

}  // namespace quaylink::modem

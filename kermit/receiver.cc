/*
 * Takes a batch of files from a Kermit sender and stores them. Run waits for the S packet and
 * hands it to RunFrom, which settles the session and then loops: it reads a packet, brings it into
 * order through the 64 slots and passes it to Deliver. Deliver picks the handler for the packet
 * type, and the handlers share the state of the current file from its F packet to its Z packet.
 * The Step a handler returns decides whether the loop goes on.
 */
#include "kermit/receiver.h"

#include <algorithm>

namespace quaylink::kermit {

bool Receiver::Run() {
  line_.ResetSession();
  Packet packet;
  for (;;) {
    switch (line_.Read(line_.session().timeout_ms, &packet)) {
      case KermitLine::Got::kPacket:
        if (packet.type == 'S') return RunFrom(packet);
        if (packet.type == 'E') return false;
        break;
      case KermitLine::Got::kInterrupted:
        line_.SendError(0, "Cancelled");
        return false;
      case KermitLine::Got::kBad:
        Nak(0);
        break;
      case KermitLine::Got::kNothing:
        break;
    }
    if (line_.Stalled()) {
      line_.SendError(0, "Timed out");
      return false;
    }
  }
}

bool Receiver::RunFrom(const Packet& send_init) {
  InitFields theirs = ParseInit(send_init.data);
  InitFields own = Answer(OwnOffer(line_.seven_bit()), theirs);
  line_.ResetSession();
  for (Slot& slot : slots_) slot = Slot{};
  // The answer goes out before Settled, because Ack takes framing and check type from the session
  // and the sender cannot know the agreed values until it has read this. A repeated S gets the
  // same bytes again from the slot.
  Ack(send_init.seq, EncodeInit(own));
  line_.Settled(Settle(own, theirs, line_.seven_bit()));
  line_.Progress();
  expected_ = (send_init.seq + 1) % 64;
  ahead_ = 0;
  int tries = 0;
  Packet packet;
  for (;;) {
    int window = line_.session().window;
    switch (line_.Read(line_.session().timeout_ms, &packet)) {
      case KermitLine::Got::kInterrupted:
        return Fail("Cancelled", "partial (interrupted)") == Step::kEnd;
      case KermitLine::Got::kBad:
        // The first missing packet is asked for, once for each good packet
        // in between, so that a run of damage does not spend the sender's
        // tries on one packet. Never one after it: a NAK for a packet not
        // yet sent tells a windowing sender that all before it came.
        if (window == 1 || nak_armed_) Nak(expected_);
        nak_armed_ = false;
        break;
      case KermitLine::Got::kNothing:
        // tries counts time-outs since the last packet that came in order. With retries at 5, five
        // of them bring a NAK and the sixth ends the transfer.
        if (line_.Stalled() || ++tries > line_.timing().retries) {
          return Fail("Timed out", "partial (timed out)") == Step::kEnd;
        }
        Nak(expected_);
        break;
      case KermitLine::Got::kPacket: {
        nak_armed_ = true;
        if (packet.type == 'E') {
          std::string text = Decoded(packet);
          std::string outcome = "partial (the sender ended it: " + text + ")";
          if (opened_) {
            CloseFile(false, outcome);
          } else if (named_ && !discarding_) {
            protocol::LogFile(line_.state(), word_, name_, 0, kKermitName, outcome);
          }
          return false;
        }
        // Distance from the expected number, modulo 64. With 62 expected, packet 1 gives (1 - 62 +
        // 64) % 64 = 3, three ahead; packet 61 gives 63, the one just before.
        int offset = (packet.seq - expected_ + 64) % 64;
        if (offset == 0) {
          tries = 0;
          line_.Progress();
          Step step = Deliver(packet);
          // Deliver has moved expected_ on, so packets that came early are handed over now, up to
          // the next gap. Each slot's have is cleared first, as the slot serves the same number
          // again 64 packets later.
          while (step == Step::kGoOn && slots_[static_cast<size_t>(expected_)].have) {
            Slot& next = slots_[static_cast<size_t>(expected_)];
            next.have = false;
            step = Deliver(next.packet);
          }
          if (step != Step::kGoOn) return step == Step::kEnd;
        } else if (offset < window) {
          ahead_ = std::max(ahead_, offset + 1);
          Slot& slot = slots_[static_cast<size_t>(packet.seq)];
          if (!slot.have) {
            slot.have = true;
            slot.packet = packet;
            // Each packet missing before it is asked for once; a time-out
            // asks for the first one again.
            for (int seq = expected_; seq != packet.seq; seq = (seq + 1) % 64) {
              Slot& missing = slots_[static_cast<size_t>(seq)];
              if (!missing.have && !missing.asked) {
                // With 5 expected, packet 8 brings NAKs for 5, 6 and 7. Packet 9 after it brings
                // none for them, because asked stays set until Deliver takes the number.
                missing.asked = true;
                Nak(seq);
              }
            }
          }
          Ack(packet.seq, "");
        } else if (offset >= 64 - window && !slots_[static_cast<size_t>(packet.seq)].ack.empty()) {
          // A packet already taken, at most one window back: for a window of 4 these are offsets
          // 60 to 63. It is not delivered twice, but its stored ACK goes again with the same data,
          // such as a resume length.
          line_.SendBytes(slots_[static_cast<size_t>(packet.seq)].ack);
        }
        break;
      }
    }
    // Checked after packets too: a repeated one does not call Progress, so a sender that only
    // repeats itself cannot keep the transfer going.
    if (line_.Stalled()) return Fail("Timed out", "partial (timed out)") == Step::kEnd;
  }
}

std::string Receiver::Decoded(const Packet& packet) {
  std::string out;
  Decode(line_.session().in, packet.data, out);
  return out;
}

void Receiver::Ack(int seq, std::string_view data) {
  wire_.clear();
  AppendPacket(wire_, line_.session().framing, line_.session().check, 'Y', seq, data);
  line_.SendBytes(wire_);
  slots_[static_cast<size_t>(seq)].ack = wire_;
}

void Receiver::Nak(int seq) {
  line_.Send('N', seq, "");
}

// A file the drive cannot take (a read-only drive, a link leading outside,
// a read-only file) ends the transfer with an error the sender shows: an
// attribute refusal alone lets the sender count the file as done.
Receiver::Step Receiver::Refuse(int seq) {
  line_.SendError(seq, "Refused: cannot be created");
  return Step::kStop;
}

Receiver::Step Receiver::Fail(std::string_view message, std::string_view outcome) {
  line_.SendError(expected_, message);
  if (opened_) {
    CloseFile(false, outcome);
  } else if (named_ && !discarding_) {
    protocol::LogFile(line_.state(), word_, name_, 0, kKermitName, outcome);
  }
  return Step::kStop;
}

Receiver::Step Receiver::Deliver(const Packet& packet) {
  // Cleared before expected_ moves on, so that a gap at this number can be asked for again one
  // round of 64 later.
  slots_[static_cast<size_t>(expected_)].asked = false;
  expected_ = (expected_ + 1) % 64;
  ahead_ = std::max(ahead_ - 1, 0);
  switch (packet.type) {
    case 'F':
      return TakeName(packet);
    case 'A':
      return TakeAttributes(packet);
    case 'D':
      return TakeData(packet);
    case 'Z':
      return TakeEnd(packet);
    case 'B':
      Ack(packet.seq, "");
      return Step::kEnd;
    default:
      return Fail("Unexpected packet", "partial");
  }
}

Receiver::Step Receiver::TakeName(const Packet& packet) {
  std::string sent = Decoded(packet);
  name_ = protocol::StoredName(sent);
  attributes_ = Attributes{};
  named_ = true;
  opened_ = discarding_ = pending_cr_ = complete_here_ = lf_lines_ = false;
  bytes_ = 0;
  if (name_.empty()) {
    protocol::LogFile(line_.state(), word_, sent, 0, kKermitName, "refused (the name)");
    line_.SendError(packet.seq, "Refused: the name");
    return Step::kStop;
  }
  std::string data;
  Encode(line_.session().out, name_, line_.session().send_room, data);
  Ack(packet.seq, data);
  return Step::kGoOn;
}

Receiver::Step Receiver::TakeAttributes(const Packet& packet) {
  // Attributes travel as they are, without prefixes.
  attributes_ = ParseAttributes(packet.data);
  // TakeName has reset both fields, so without an A packet this stays false and the data are
  // stored as they came.
  lf_lines_ = attributes_.text && line_.state().platform.LineFeedEndsTextLines();
  if (!OpenFile()) {
    if (!complete_here_) return Refuse(packet.seq);
    // The file is already whole here. Answering with the sender's own length makes
    // Sender::SendFile seek to the end, so no data follow; without a length, N declines the file.
    if (attributes_.resume && attributes_.length) {
      Ack(packet.seq, ResumeAnswer(*attributes_.length));
    } else {
      Ack(packet.seq, "N");
    }
    return Step::kGoOn;
  }
  Ack(packet.seq, attributes_.resume ? ResumeAnswer(bytes_) : "Y");
  return Step::kGoOn;
}

bool Receiver::OpenFile() {
  // The A, D and Z handlers all call this, so whichever comes first opens the file. A refusal is
  // remembered in discarding_ and logged once.
  if (opened_ || discarding_) return opened_;
  ServerState& state = line_.state();
  protocol::Arrival arrival =
      attributes_.resume ? protocol::Arrival::kResume : protocol::Arrival::kReplace;
  uint64_t have = 0;
  bool exists = false;
  if (!protocol::OpenToReceive(state, name_, arrival, attributes_.length.value_or(0), &have,
                               &exists)) {
    discarding_ = true;
    complete_here_ = arrival == protocol::Arrival::kResume && exists;
    protocol::LogFile(
        state, word_, name_, 0, kKermitName,
        complete_here_ ? "skipped (the file is there)" : "refused (cannot be created)");
    return false;
  }
  opened_ = true;
  bytes_ = have;
  keep_.emplace(state, word_, name_, &bytes_, kKermitName);
  writer_.emplace(state, line_.protocol_line(), &bytes_);
  return true;
}

bool Receiver::Store(const std::string& bytes) {
  std::string converted;
  const std::string* out = &bytes;
  if (lf_lines_) {
    // CR LF becomes LF; a CR at a packet's end waits for the next byte.
    for (char c : bytes) {
      // If one packet ends in "a", CR and the next starts with LF, "b", the first stores "a" and
      // the second LF, "b". A CR followed by another byte is written after all, so CR CR LF
      // becomes CR LF.
      if (pending_cr_ && c != '\n') converted.push_back('\r');
      pending_cr_ = c == '\r';
      if (!pending_cr_) converted.push_back(c);
    }
    out = &converted;
  }
  return Write(*out);
}

bool Receiver::Write(std::string_view bytes) {
  return writer_->Put(bytes.data(), bytes.size());
}

bool Receiver::CloseFile(bool complete, std::string_view outcome) {
  // A CR still held at the end of a whole file has no LF to join, so it is a byte of the file
  // itself.
  if (complete && pending_cr_) {
    pending_cr_ = false;
    complete = Write("\r");
  }
  // The flush comes before the writer goes and before CloseReceived, which is told whether the
  // file is complete. A failed flush also replaces the outcome in the log.
  bool flushed = writer_->Flush();
  writer_.reset();
  bool closed =
      protocol::CloseReceived(line_.state(), name_, attributes_.mtime, complete && flushed);
  protocol::LogFile(line_.state(), word_, name_, bytes_, kKermitName,
                    !flushed  ? std::string_view("partial (a write failed)")
                    : !closed ? std::string_view(protocol::kCloseFailed)
                              : outcome);
  keep_.reset();
  opened_ = false;
  return flushed && closed;
}

Receiver::Step Receiver::TakeData(const Packet& packet) {
  if (!named_) return Fail("Unexpected packet", "partial");
  if (!OpenFile()) {
    if (!complete_here_) return Refuse(packet.seq);
    Ack(packet.seq, "X");
    return Step::kGoOn;
  }
  std::string bytes;
  if (!Decode(line_.session().in, packet.data, bytes)) {
    return Fail("Bad data packet", "partial (bad data)");
  }
  if (!Store(bytes)) return Fail("Cannot store the file", "partial (a write failed)");
  Ack(packet.seq, "");
  return Step::kGoOn;
}

Receiver::Step Receiver::TakeEnd(const Packet& packet) {
  if (!named_) return Fail("Unexpected packet", "partial");
  bool discard = Decoded(packet) == "D";
  // A file that had neither A nor D packets is opened here, so an empty file is created as well.
  if (!discard) OpenFile();
  // Cleared before the close, so that a later E packet or failure does not log this file a second
  // time.
  named_ = false;
  if (opened_ &&
      !CloseFile(!discard, discard ? "partial (the sender ended the file)" : "complete") &&
      !discard) {
    line_.SendError(packet.seq, "Cannot store the file");
    return Step::kStop;
  }
  Ack(packet.seq, "");
  return Step::kGoOn;
}

}  // namespace quaylink::kermit

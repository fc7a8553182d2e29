/*
 * Sends packets and keeps them until the peer acknowledges them. Put builds a packet in the slot
 * of its number and sends it, Await reads one answer or handles a time-out, and Take applies the
 * answer to the slots. Numbers from base_ up to next_, modulo 64, are outstanding; ACKs may come
 * in any order, but base_ stops at the first packet still without one.
 */
#include "kermit/send_window.h"

namespace quaylink::kermit {

void SendWindow::Begin(int seq) {
  base_ = next_ = seq % 64;
  for (Slot& slot : slots_) slot = Slot{};
}

bool SendWindow::Put(char type, std::string_view data) {
  if (stop_ != Stop::kNone) return false;
  while (Outstanding() >= line_.session().window) {
    if (!Await(line_.session().timeout_ms)) return false;
  }
  // The receiver asked for no more of this file's data meanwhile.
  if (type == 'D' && skip_ != 0) return true;
  Slot& slot = slots_[static_cast<size_t>(next_)];
  slot.wire.clear();
  slot.ack.clear();
  slot.type = type;
  slot.acked = false;
  // The first sending counts as a try: with retries at 5, Resend repeats the packet four times and
  // then fails.
  slot.tries = 1;
  AppendPacket(slot.wire, line_.session().framing, line_.session().check, type, next_, data);
  line_.SendBytes(slot.wire);
  next_ = (next_ + 1) % 64;
  // Answers that came meanwhile are taken now, so that a NAK is answered
  // while the window still fills.
  if (line_.session().window > 1) {
    while (Outstanding() > 0 && stop_ == Stop::kNone && Await(0)) {
    }
  }
  return stop_ == Stop::kNone;
}

bool SendWindow::Flush() {
  while (stop_ == Stop::kNone && Outstanding() > 0) {
    if (!Await(line_.session().timeout_ms) && stop_ != Stop::kNone) return false;
  }
  return stop_ == Stop::kNone;
}

bool SendWindow::Exchange(char type, std::string_view data, std::string* ack) {
  // Put moves next_ on, so the number is noted first. The slot keeps its ACK data after base_ has
  // passed it, until Put uses the number again.
  int seq = next_;
  if (!Put(type, data) || !Flush()) return false;
  *ack = slots_[static_cast<size_t>(seq)].ack;
  return true;
}

void SendWindow::Fail(std::string_view message) {
  line_.SendError(next_, message);
  error_text_ = message;
  stop_ = Stop::kFailed;
}

bool SendWindow::Resend(int seq) {
  Slot& slot = slots_[static_cast<size_t>(seq)];
  if (++slot.tries > line_.timing().retries) {
    Fail("Too many retries");
    return false;
  }
  line_.SendBytes(slot.wire);
  return true;
}

bool SendWindow::Await(int timeout_ms) {
  switch (line_.Read(timeout_ms, &packet_)) {
    case KermitLine::Got::kPacket:
      Take(packet_);
      return stop_ == Stop::kNone;
    case KermitLine::Got::kBad:
      return true;
    case KermitLine::Got::kInterrupted:
      line_.SendError(next_, "Cancelled");
      stop_ = Stop::kInterrupted;
      return false;
    case KermitLine::Got::kNothing:
      break;
  }
  if (line_.Stalled()) {
    Fail("Timed out");
    return false;
  }
  // Put polls with no wait; finding nothing then is not a time-out, so nothing is sent again.
  if (timeout_ms == 0) return false;
  return Outstanding() == 0 || Resend(base_);
}

void SendWindow::Take(const Packet& packet) {
  // With base_ 62 and next_ 2, four packets are outstanding: packet 1 has offset 3 and is in the
  // window, packet 61 has offset 63 and is not.
  int offset = (packet.seq - base_ + 64) % 64;
  bool in_window = offset < Outstanding();
  if (packet.type == 'E') {
    error_text_ = packet.data;
    stop_ = Stop::kPeerError;
    return;
  }
  if (packet.type == 'N') {
    if (in_window) {
      if (!slots_[static_cast<size_t>(packet.seq)].acked) Resend(packet.seq);
    } else if (packet.seq == next_ && Outstanding() > 0) {
      if (line_.session().window == 1) {
        // Stop-and-wait: a NAK for the packet after the one sent is that
        // one's ACK.
        slots_[static_cast<size_t>(base_)].acked = true;
        base_ = next_;
        line_.Progress();
      } else {
        // With a window it says nothing of the packets before it: the
        // oldest one without its ACK goes again.
        Resend(base_);
      }
    }
    return;
  }
  if (packet.type != 'Y' || !in_window) return;
  Slot& slot = slots_[static_cast<size_t>(packet.seq)];
  if (!slot.acked) line_.Progress();
  slot.acked = true;
  slot.ack = packet.data;
  // Only the ACK of a D packet can ask to skip, as that of an F packet may carry a file name
  // beginning with X or Z. A later X does not replace Z, which ends the whole batch.
  if (slot.type == 'D' && !packet.data.empty() &&
      (packet.data[0] == 'X' || packet.data[0] == 'Z') && skip_ != 'Z') {
    skip_ = packet.data[0];
  }
  while (base_ != next_ && slots_[static_cast<size_t>(base_)].acked) base_ = (base_ + 1) % 64;
}

}  // namespace quaylink::kermit

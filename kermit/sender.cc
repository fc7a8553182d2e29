/*
 * Sends files or a text reply as one Kermit batch, leaving numbering, repeats and ACKs to
 * SendWindow. Start settles the session, whose encoding and packet room the other methods use.
 * Control packets go through Exchange, which waits for the answer, while data stream through Put.
 * When a step stops, window_ holds the reason, and StoppedOutcome turns it into the end of the
 * file's log line.
 */
#include "kermit/sender.h"

#include "core/server_state.h"
#include "kermit/attributes.h"

namespace quaylink::kermit {

namespace {

constexpr size_t kFileBlock = size_t{64} << 10;

// The end of a file's log line when the transfer stopped.
std::string StoppedOutcome(const SendWindow& window) {
  switch (window.stop()) {
    case Stop::kPeerError:
      return "partial (the receiver ended it: " + window.error_text() + ")";
    case Stop::kInterrupted:
      return "partial (interrupted)";
    case Stop::kFailed: {
      std::string why = window.error_text();
      // "Timed out" becomes "timed out". The sum needs a capital letter in front, as the messages
      // SendWindow itself passes to Fail have.
      if (!why.empty()) why[0] = static_cast<char>(why[0] - 'A' + 'a');
      return "partial (" + why + ")";
    }
    default:
      return "partial";
  }
}

}  // namespace

std::string Sender::EncodeText(std::string_view text) {
  std::string data;
  // Encode stops when the room is used up and the rest is not sent on, so a text takes one packet
  // at most.
  Encode(line_.session().out, text, line_.session().send_room, data);
  return data;
}

bool Sender::Start() {
  line_.ResetSession();
  line_.Progress();
  InitFields own = OwnOffer(line_.seven_bit());
  window_.Begin(0);
  std::string ack;
  if (!window_.Exchange('S', EncodeInit(own), &ack)) return false;
  // The S packet went out under the reset session; the agreed values apply only once the peer's
  // answer is here.
  line_.Settled(Settle(own, ParseInit(ack), line_.seven_bit()));
  return true;
}

bool Sender::SendBatch(const std::vector<protocol::SendItem>& files, bool text) {
  for (const protocol::SendItem& item : files) {
    Outcome outcome = SendFile(item, text);
    if (outcome == Outcome::kStopped) return false;
    // The receiver wants no more files, but the batch is still closed with B. After kStopped no B
    // goes out.
    if (outcome == Outcome::kEndBatch) break;
  }
  std::string ack;
  return window_.Exchange('B', "", &ack);
}

Sender::Outcome Sender::SendFile(const protocol::SendItem& item, bool text) {
  ServerState& state = line_.state();
  uint64_t size = 0;
  int64_t mtime = 0;
  if (!protocol::OpenToSend(state, item, &size, &mtime)) {
    protocol::LogFile(state, word_, item.path, 0, "", "not found");
    return Outcome::kSkipped;
  }
  // The line lost while the file is open still gives it its line, partial.
  uint64_t sent = 0;
  protocol::KeepOnCutOff keep(state, word_, item.path, &sent, kKermitName);
  auto done = [&](uint64_t bytes, std::string_view outcome) {
    state.TransferFile.reset();
    protocol::LogFile(state, word_, item.path, bytes, kKermitName, outcome);
  };
  std::string ack;
  if (!window_.Exchange('F', EncodeText(item.name), &ack)) {
    done(0, StoppedOutcome(window_));
    return Outcome::kStopped;
  }
  if (line_.session().attributes) {
    Attributes attributes;
    attributes.length = size;
    attributes.mtime = mtime;
    attributes.text = text;
    // Not offered for text: SendData may add a CR at each LF there, so a length held by the
    // receiver need not be an offset in this file.
    attributes.resume = resend_ && !text;
    // Attributes and the answer to them travel as they are, without
    // prefixes.
    if (!window_.Exchange('A', EncodeAttributes(attributes), &ack)) {
      done(0, StoppedOutcome(window_));
      return Outcome::kStopped;
    }
    const std::string& answer = ack;
    if (!answer.empty() && answer[0] == 'N') {
      bool ended = SendEnd(true);
      done(0, "refused by the receiver");
      return ended ? Outcome::kSkipped : Outcome::kStopped;
    }
    std::optional<uint64_t> resume_at = ResumeAt(answer);
    // With a size of 1000, an answer of 400 starts the data and the count at 400. An answer of
    // 1200 is ignored and the file goes from its start.
    if (resume_at && !text && *resume_at <= size && state.TransferFile->Seek(*resume_at)) {
      sent = *resume_at;
    }
  }
  bool read_failed = false;
  // A skip asked for during the file before would otherwise make Put drop this file's data.
  window_.ClearSkip();
  if (!SendData(text, &sent, &read_failed)) {
    done(sent, StoppedOutcome(window_));
    return Outcome::kStopped;
  }
  char skip = window_.skip();
  if (!SendEnd(skip != 0 || read_failed)) {
    done(sent, StoppedOutcome(window_));
    return Outcome::kStopped;
  }
  done(sent, skip != 0     ? "skipped by the receiver"
             : read_failed ? "partial (a read failed)"
                           : "complete");
  return skip == 'Z' ? Outcome::kEndBatch : Outcome::kDone;
}

bool Sender::SendData(bool text, uint64_t* sent, bool* read_failed) {
  File& file = *line_.state().TransferFile;
  bool crlf = text && line_.state().platform.LineFeedEndsTextLines();
  size_t room = line_.session().send_room;
  std::string block(kFileBlock, '\0');
  std::string pending;
  size_t at = 0;
  bool end = false;
  std::string data;
  for (;;) {
    if (window_.skip() != 0) return true;
    // Refilled as soon as less than a packet's room is left, so that packets run on across block
    // borders. The used part is erased here, not after each packet.
    if (!end && pending.size() - at < room) {
      pending.erase(0, at);
      at = 0;
      size_t got = 0;
      if (!file.Read(block.data(), block.size(), &got)) {
        *read_failed = true;
        // A read error is treated as the end of the file: what was read still goes out, and the
        // flag makes SendFile end it with a discard.
        got = 0;
      }
      if (got == 0) end = true;
      *sent += got;
      if (!crlf) {
        pending.append(block, 0, got);
      } else {
        for (size_t i = 0; i < got; ++i) {
          // A file of "a", LF, "b" is three bytes here and four on the wire; the count in sent is
          // of the three.
          if (block[i] == '\n') pending.push_back('\r');
          pending.push_back(block[i]);
        }
      }
    }
    if (at == pending.size()) {
      if (end) return true;
      continue;
    }
    data.clear();
    // Encode returns how many source bytes it took, and at moves by that number, so what did not
    // fit starts the next packet.
    at += Encode(line_.session().out, std::string_view(pending).substr(at), room, data);
    if (!window_.Put('D', data)) return false;
  }
}

bool Sender::SendEnd(bool discard) {
  std::string ack;
  // Receiver::TakeEnd takes a Z packet with D as the sign that the file is not whole.
  return window_.Exchange('Z', discard ? EncodeText("D") : "", &ack);
}

bool Sender::SendReply(std::string_view title, ReplySource& source) {
  std::string ack;
  if (!window_.Exchange('X', EncodeText(title), &ack)) return false;
  size_t room = line_.session().send_room;
  std::string pending;
  std::string data;
  bool end = false;
  while (!end || !pending.empty()) {
    if (window_.skip() != 0) break;
    // Next may add text in the same call that returns false, so the loop also runs until pending
    // is empty.
    if (!end && pending.size() < room) end = !source.Next(pending, room * 4);
    if (pending.empty()) continue;
    data.clear();
    pending.erase(0, Encode(line_.session().out, pending, room, data));
    if (!window_.Put('D', data)) return false;
  }
  return SendEnd(window_.skip() != 0) && window_.Exchange('B', "", &ack);
}

}  // namespace quaylink::kermit

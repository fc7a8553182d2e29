// The sending side of a Kermit transfer: the Send-Init exchange, then for
// each file its name (F), its attributes (A) when both sides do them, its
// data (D) through the window, its end (Z); B ends the batch. A text reply
// of server mode goes the same way with a text header (X) instead of the
// name and without attributes.
#ifndef QUAYLINK_KERMIT_SENDER_H_
#define QUAYLINK_KERMIT_SENDER_H_

#include <string_view>
#include <vector>

#include "kermit/kermit_line.h"
#include "kermit/send_window.h"
#include "kermit/server_commands.h"

namespace quaylink::kermit {

class Sender {
 public:
  // `word` names the command in the event log.
  Sender(KermitLine& line, std::string_view word) : line_(line), window_(line), word_(word) {}

  // The Send-Init exchange. False when the peer never answered, refused or
  // the remote user interrupted.
  bool Start();
  // Sends `files` as a batch, each logged, then B. `text`: as text files
  // (line ends CR LF on the wire). False when the transfer ended early.
  bool SendBatch(const std::vector<protocol::SendItem>& files, bool text);
  // Sends a text reply: X with `title`, the source's text, Z, B.
  bool SendReply(std::string_view title, ReplySource& source);

  // Offers each file for resuming (RESEND, a client's REGET): the receiver
  // answers with the length it holds and the data start there.
  void set_resend(bool on) { resend_ = on; }

  const SendWindow& window() const { return window_; }

 private:
  enum class Outcome { kDone, kSkipped, kEndBatch, kStopped };
  Outcome SendFile(const protocol::SendItem& item, bool text);
  // The D packets of the open file from `at`; false when stopped.
  bool SendData(bool text, uint64_t* sent, bool* read_failed);
  bool SendEnd(bool discard);
  std::string EncodeText(std::string_view text);

  KermitLine& line_;
  SendWindow window_;
  std::string_view word_;
  bool resend_ = false;
};

}  // namespace quaylink::kermit

#endif  // QUAYLINK_KERMIT_SENDER_H_

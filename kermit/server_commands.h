// What Kermit server mode asks of the shell: one call per generic command a
// remote Kermit sends (REMOTE CD, DIR, DELETE, RENAME, COPY, TYPE, SPACE,
// HELP), each with its arguments already decoded from the packet, each
// returning what goes back to the peer.
//
// The server engine (kermit/server.h) owns the packets: it decodes the G
// packet's length-prefixed fields, calls the one member below, and sends the
// reply as an ACK with a short text, an E packet, or a text reply (an X
// packet, then D packets pulled from the reply's source, then Z and B). The
// engine handles GET, SEND, FINISH, BYE, REMOTE SET and the refusals itself
// and logs those; each call here logs its own line, as the shell command it
// stands for does, and obeys the drive view and [Readonly] as that command
// does.
#ifndef QUAYLINK_KERMIT_SERVER_COMMANDS_H_
#define QUAYLINK_KERMIT_SERVER_COMMANDS_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace quaylink::kermit {

// A long reply (a listing, a file's text) that the engine pulls piece by
// piece as packets leave, so that a big file is never held whole in memory.
class ReplySource {
 public:
  virtual ~ReplySource() = default;
  // Appends at most `max` (> 0) bytes of the reply to `out`. Returns false
  // when the reply has ended (nothing appended); a read that fails midway
  // ends the reply too (what was sent stays sent).
  virtual bool Next(std::string& out, size_t max) = 0;
};

// A ReplySource over a text already made (short listings, messages).
class TextSource final : public ReplySource {
 public:
  explicit TextSource(std::string text) : text_(std::move(text)) {}
  bool Next(std::string& out, size_t max) override {
    if (at_ >= text_.size()) return false;
    size_t n = text_.size() - at_ < max ? text_.size() - at_ : max;
    out.append(text_, at_, n);
    at_ += n;
    return true;
  }

 private:
  std::string text_;
  size_t at_ = 0;
};

// What one generic command sends back.
struct Reply {
  enum class Kind {
    kAck,    // success: an ACK whose data is `text` (may be empty; short, one
             // line, no more than about 80 bytes)
    kError,  // refused or failed: an E packet with the message `text`
    kText,   // success with a long answer: `source` as a text reply
  };
  Kind kind = Kind::kAck;
  std::string text;
  std::unique_ptr<ReplySource> source;

  static Reply Ack(std::string text = {}) { return Reply{Kind::kAck, std::move(text), nullptr}; }
  static Reply Error(std::string text) { return Reply{Kind::kError, std::move(text), nullptr}; }
  static Reply Text(std::unique_ptr<ReplySource> source) {
    return Reply{Kind::kText, {}, std::move(source)};
  }
  static Reply Text(std::string text) {
    return Text(std::make_unique<TextSource>(std::move(text)));
  }
};

// Text replies use the line end "\r\n" (the peer shows or stores them as
// text). Every argument is the peer's text as sent, possibly empty, never
// trusted: it goes through the same checks as the typed command's argument.
class ServerCommands {
 public:
  virtual ~ServerCommands() = default;

  // G C (REMOTE CD): `directory` as CHDIR and CHDEV take it (a directory, a
  // drive letter "X:", or both); empty: the initial directory. kAck names
  // the new current directory.
  virtual Reply Cwd(std::string_view directory) = 0;
  // G D (REMOTE DIR): the DIR listing of `pattern` (empty: all), as a text
  // reply without page pauses.
  virtual Reply Directory(std::string_view pattern) = 0;
  // G E (REMOTE DELETE): ERASE `pattern`.
  virtual Reply Erase(std::string_view pattern) = 0;
  // G R (REMOTE RENAME): RENAME `from` `to`.
  virtual Reply Rename(std::string_view from, std::string_view to) = 0;
  // G K (REMOTE COPY): COPY `from` `to`.
  virtual Reply Copy(std::string_view from, std::string_view to) = 0;
  // G T (REMOTE TYPE): the file's bytes as they are, lines not cut, no
  // pauses; a text reply streamed from the file.
  virtual Reply Type(std::string_view name) = 0;
  // G U (REMOTE SPACE): the free bytes of the current drive (`area` as the
  // peer named it, usually empty).
  virtual Reply Space(std::string_view area) = 0;
  // G H (REMOTE HELP): a short text of what this server does.
  virtual Reply Help(std::string_view topic) = 0;
};

}  // namespace quaylink::kermit

#endif  // QUAYLINK_KERMIT_SERVER_COMMANDS_H_

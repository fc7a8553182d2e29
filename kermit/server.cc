#include "kermit/server.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/event_log.h"
#include "kermit/receiver.h"
#include "kermit/sender.h"

namespace quaylink::kermit {

namespace {

constexpr char kNotImplemented[] = "Unimplemented server command";
// REMOTE SET's parameter for the file type: 0 text, 1 binary.
constexpr char kSetFileType[] = "300";

// The length-prefixed fields of a generic command after its letter.
std::vector<std::string> Fields(std::string_view data) {
  // In "C#sub" index 0 is the letter, '#' (35) less 32 gives the length 3, and the field is "sub".
  std::vector<std::string> fields;
  size_t at = 1;
  while (at < data.size()) {
    int length = UnChar(static_cast<uint8_t>(data[at++]));
    // A byte below the space gives a negative length; the fields found so far are kept.
    if (length < 0) break;
    // A length past the end is cut to what is left: "C#su" gives "su", and a length as the last
    // byte gives an empty field.
    size_t take = std::min(static_cast<size_t>(length), data.size() - at);
    fields.emplace_back(data.substr(at, take));
    at += take;
  }
  return fields;
}

class Server {
 public:
  Server(ServerState& state, ServerCommands& commands, const Timing& timing)
      : state_(state), commands_(commands), line_(state, timing) {}

  ServerEnd Run();

 private:
  // What one command packet leads to: serving on, or an end.
  enum class Next { kServe, kFinish, kBye };
  Next Take(const Packet& packet);
  Next Generic(const Packet& packet, const std::string& data);
  // GET, or REGET (`resend`): the client keeps what it has of each file.
  void Get(const std::string& pattern, bool resend);
  void SendAnswer(const kermit::Reply& reply, int seq);
  // A reply to a command packet, with the check the command came with.
  void Respond(char type, int seq, std::string_view text);

  ServerState& state_;
  ServerCommands& commands_;
  KermitLine line_;
  bool text_files_ = false;  // REMOTE SET FILE TYPE TEXT
  bool text_asked_ = false;  // the last I packet asked for text
};

ServerEnd Server::Run() {
  Packet packet;
  for (;;) {
    switch (line_.Read(kNoTimeLimit, &packet)) {
      case KermitLine::Got::kInterrupted:
        LogEvent(state_, "kserver: interrupted");
        return ServerEnd::kInterrupted;
      case KermitLine::Got::kPacket:
        switch (Take(packet)) {
          case Next::kServe:
            break;
          case Next::kFinish:
            LogEvent(state_, "kserver: FINISH");
            return ServerEnd::kFinish;
          case Next::kBye:
            LogEvent(state_, "kserver: BYE");
            return ServerEnd::kBye;
        }
        break;
      // Damaged input gets no answer here, not even a NAK; the server just waits for the next
      // packet.
      case KermitLine::Got::kBad:
      case KermitLine::Got::kNothing:
        break;
    }
  }
}

void Server::Respond(char type, int seq, std::string_view text) {
  std::string data;
  Encode(line_.session().out, text, kMaxShortLen - 5, data);
  int check = line_.session().check;
  // The client may not share the session's check type, so the reply borrows the one its command
  // used, and the session's own is put back after sending.
  line_.session().check = line_.parser().last_check();
  line_.Send(type, seq, data);
  line_.session().check = check;
}

Server::Next Server::Take(const Packet& packet) {
  if (packet.type == 'I') {
    InitFields theirs = ParseInit(packet.data);
    InitFields own = Answer(OwnOffer(line_.seven_bit()), theirs);
    // The order matters: the answer must leave under the plain parameters, and the agreed ones
    // take effect only once it is sent. Returning from this branch skips the reset at the end of
    // Take, which would undo them.
    line_.ResetSession();
    line_.Send('Y', packet.seq, EncodeInit(own));
    line_.Settled(Settle(own, theirs, line_.seven_bit()));
    text_asked_ = AsksForText(theirs);
    return Next::kServe;
  }
  std::string data;
  bool decoded = Decode(line_.session().in, packet.data, data);
  Next next = Next::kServe;
  switch (packet.type) {
    case 'S': {
      LogEvent(state_, "kserver: SEND");
      Receiver receiver(line_, "kserver send");
      // The S packet has already been read, so the receiver is started from it instead of waiting
      // for one.
      receiver.RunFrom(packet);
      break;
    }
    case 'R':
      LogEvent(state_, "kserver: GET " + data);
      Get(data, false);
      break;
    case 'J':
      LogEvent(state_, "kserver: REGET " + data);
      Get(data, true);
      break;
    case 'G':
      // Generic reads data[0], so an empty or undecodable command must not reach it; it is refused
      // below.
      if (decoded && !data.empty()) {
        next = Generic(packet, data);
        break;
      }
      [[fallthrough]];
    case 'C':
    default:
      if (packet.type == 'Y' || packet.type == 'N' || packet.type == 'E') return Next::kServe;
      LogEvent(state_, std::string("kserver: refused (packet ") + packet.type + ")");
      Respond('E', packet.seq, kNotImplemented);
      break;
  }
  // Each transaction starts from the plain parameters again.
  line_.ResetSession();
  // The client's wish for text lasts for one command, while text_files_ stays until the next
  // REMOTE SET.
  text_asked_ = false;
  return next;
}

void Server::Get(const std::string& pattern, bool resend) {
  if (pattern.empty()) {
    Respond('E', 0, "File not found");
    return;
  }
  std::vector<protocol::SendItem> files = protocol::FilesToSend(state_, "kserver get", pattern);
  if (files.empty()) {
    Respond('E', 0, "File not found");
    return;
  }
  Sender sender(line_, "kserver get");
  sender.set_resend(resend);
  if (sender.Start()) sender.SendBatch(files, text_files_ || text_asked_);
}

Server::Next Server::Generic(const Packet& packet, const std::string& data) {
  std::vector<std::string> fields = Fields(data);
  // Pads absent arguments with empty strings and drops extra ones, so fields[1] always exists. The
  // reference below must be taken after this, since resizing may move the strings.
  fields.resize(2);
  const std::string& first = fields[0];
  switch (data[0]) {
    case 'F':
      Respond('Y', packet.seq, "");
      return Next::kFinish;
    case 'L':
      Respond('Y', packet.seq, "");
      return Next::kBye;
    case 'C':
      SendAnswer(commands_.Cwd(first), packet.seq);
      break;
    case 'D':
      SendAnswer(commands_.Directory(first), packet.seq);
      break;
    case 'E':
      SendAnswer(commands_.Erase(first), packet.seq);
      break;
    case 'R':
      SendAnswer(commands_.Rename(first, fields[1]), packet.seq);
      break;
    case 'K':
      SendAnswer(commands_.Copy(first, fields[1]), packet.seq);
      break;
    case 'T':
      SendAnswer(commands_.Type(first), packet.seq);
      break;
    case 'U':
      SendAnswer(commands_.Space(first), packet.seq);
      break;
    case 'H':
      SendAnswer(commands_.Help(first), packet.seq);
      break;
    case 'S':
      // "S#300!1" gives the fields "300" and "1" and selects binary. Another parameter or value
      // falls through to the refusal and leaves the setting as it was.
      if (first == kSetFileType && (fields[1] == "0" || fields[1] == "1")) {
        text_files_ = fields[1] == "0";
        LogEvent(state_, text_files_ ? "kserver: file type text" : "kserver: file type binary");
        Respond('Y', packet.seq, "");
        break;
      }
      [[fallthrough]];
    default:
      LogEvent(state_, std::string("kserver: refused (generic ") + data[0] + ")");
      Respond('E', packet.seq, kNotImplemented);
      break;
  }
  return Next::kServe;
}

void Server::SendAnswer(const kermit::Reply& reply, int seq) {
  switch (reply.kind) {
    case kermit::Reply::Kind::kAck:
      Respond('Y', seq, reply.text);
      return;
    case kermit::Reply::Kind::kError:
      Respond('E', seq, reply.text);
      return;
    case kermit::Reply::Kind::kText:
      break;
  }
  Sender sender(line_, "kserver");
  // The reply still owns the source, so it must live until SendReply returns; the temporaries
  // passed by Generic do. `seq` plays no part here, as the Sender opens a transaction of its own.
  if (reply.source && sender.Start()) sender.SendReply("", *reply.source);
}

}  // namespace

ServerEnd RunServer(ServerState& state, ServerCommands& commands, const Timing& timing) {
  // A new Server for each run means that a file type chosen by REMOTE SET is forgotten when server
  // mode ends.
  Server server(state, commands, timing);
  ServerEnd end = server.Run();
  return end;
}

}  // namespace quaylink::kermit

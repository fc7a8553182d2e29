// Server mode against a client played by the test: the server's engine on
// one drive and a thread of its own, the client's packets and engines on
// another drive. POSIX only, as every test with two drives.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "kermit/receiver.h"
#include "kermit/sender.h"
#include "kermit/server.h"
#include "tests/support/pipe_port.h"
#include "tests/support/server_fixture.h"

namespace quaylink::kermit {
namespace {

using testing::PipeChannel;
using testing::PipePort;
using testing::ProcessExit;
using testing::TempDrive;
using testing::TestPlatform;

struct End {
  End() : os(drive.platform()), state(os) {
    state.Settings.InitialDirectory = drive.DosRoot();
    state.EventLog = [this](std::string_view line) { log.emplace_back(line); };
  }
  TempDrive drive;
  TestPlatform os;
  ServerState state;
  std::vector<std::string> log;
};

// Answers each generic command as scripted and records the calls.
class FakeCommands final : public ServerCommands {
 public:
  std::vector<std::string> calls;
  std::string listing = "listing\r\n";

  Reply Cwd(std::string_view d) override {
    return Note("cwd " + std::string(d), Reply::Ack("C:\\SUB"));
  }
  Reply Directory(std::string_view p) override {
    return Note("dir " + std::string(p), Reply::Text(listing));
  }
  Reply Erase(std::string_view p) override {
    return Note("erase " + std::string(p), Reply::Error("Erase failed."));
  }
  Reply Rename(std::string_view a, std::string_view b) override {
    return Note("rename " + std::string(a) + " " + std::string(b), Reply::Ack());
  }
  Reply Copy(std::string_view a, std::string_view b) override {
    return Note("copy " + std::string(a) + " " + std::string(b), Reply::Ack());
  }
  Reply Type(std::string_view n) override {
    return Note("type " + std::string(n), Reply::Text("x"));
  }
  Reply Space(std::string_view) override { return Note("space", Reply::Ack("C: 1 bytes free")); }
  Reply Help(std::string_view) override { return Note("help", Reply::Text("help\r\n")); }

 private:
  Reply Note(std::string call, Reply reply) {
    calls.push_back(std::move(call));
    return reply;
  }
};

std::string Field(std::string_view text) {
  return ToChar(static_cast<int>(text.size())) + std::string(text);
}

class KermitServerTest : public ::testing::Test {
 protected:
  KermitServerTest() : line(client.state, timing) {
    server.state.PortHandle = std::make_unique<PipePort>(forth, back);
    client.state.PortHandle = std::make_unique<PipePort>(back, forth);
    running = std::async(std::launch::async, [this] {
      try {
        return RunServer(server.state, commands, timing);
      } catch (const ProcessExit&) {
        return ServerEnd::kInterrupted;
      }
    });
  }
  ~KermitServerTest() override {
    if (running.valid()) {
      Ask('G', "F");
      running.wait();
    }
  }

  // Sends a command packet (check 1, sequence 0) and reads the answer.
  Packet Ask(char type, const std::string& data) {
    line.ResetSession();
    std::string encoded;
    Encode(line.session().out, data, 1000, encoded);
    line.Send(type, 0, encoded);
    Packet answer;
    EXPECT_EQ(line.Read(3000, &answer), KermitLine::Got::kPacket);
    return answer;
  }

  // Takes a text reply after its Send-Init has come as `first`.
  std::string TextReply(const Packet& first) {
    EXPECT_EQ(first.type, 'S');
    InitFields theirs = ParseInit(first.data);
    InitFields own = Answer(OwnOffer(false), theirs);
    line.Send('Y', first.seq, EncodeInit(own));
    line.Settled(Settle(own, theirs, false));
    std::string text;
    for (;;) {
      Packet packet;
      if (line.Read(3000, &packet) != KermitLine::Got::kPacket) return text + "<lost>";
      if (packet.type == 'D') Decode(line.session().in, packet.data, text);
      line.Send('Y', packet.seq, "");
      if (packet.type == 'B') return text;
    }
  }

  ServerEnd Finish(char how) {
    Packet answer = Ask('G', std::string(1, how));
    EXPECT_EQ(answer.type, 'Y');
    return running.get();
  }

  End server;
  End client;
  std::shared_ptr<PipeChannel> forth = std::make_shared<PipeChannel>();
  std::shared_ptr<PipeChannel> back = std::make_shared<PipeChannel>();
  Timing timing = [] {
    Timing t;
    t.packet_timeout_ms = 300;
    return t;
  }();
  FakeCommands commands;
  KermitLine line;
  std::future<ServerEnd> running;
};

// Each generic command reaches its call with its decoded arguments and the
// answer goes back as an ACK's text, an E packet or a text reply; anything
// else, a host command above all, is refused and reaches nothing.
TEST_F(KermitServerTest, GenericCommandsReachTheirCalls) {
  struct Case {
    std::string data;
    std::string call;
    char type;
    std::string answer;
  };
  const Case cases[] = {
      {"C" + Field("sub"), "cwd sub", 'Y', "C:\\SUB"},
      {"E" + Field("*.bak"), "erase *.bak", 'E', "Erase failed."},
      {"R" + Field("a.txt") + Field("b#&~.txt"), "rename a.txt b#&~.txt", 'Y', ""},
      {"K" + Field("a") + Field("b"), "copy a b", 'Y', ""},
      {"U", "space", 'Y', "C: 1 bytes free"},
      {"W", "", 'E', "Unimplemented server command"},
      {"", "", 'E', "Unimplemented server command"},
  };
  for (const Case& c : cases) {
    commands.calls.clear();
    Packet answer = Ask('G', c.data);
    EXPECT_EQ(answer.type, c.type) << c.data;
    std::string text;
    Decode(Prefixing{}, answer.data, text);
    EXPECT_EQ(text, c.answer) << c.data;
    EXPECT_EQ(commands.calls,
              c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call})
        << c.data;
  }
  commands.calls.clear();
  EXPECT_EQ(Ask('C', "rm -rf /").type, 'E');
  EXPECT_TRUE(commands.calls.empty());
  EXPECT_EQ(Finish('F'), ServerEnd::kFinish);
  EXPECT_EQ(server.log.back(), "kserver: FINISH");
}

// A long listing streams in packets as a text reply and arrives whole.
TEST_F(KermitServerTest, ALongAnswerComesAsATextReply) {
  for (int i = 0; i < 3000; ++i) commands.listing += "FILE" + std::to_string(i) + ".TXT\r\n";
  EXPECT_EQ(TextReply(Ask('G', "D" + Field("*.*"))), commands.listing);
  EXPECT_EQ(commands.calls, std::vector<std::string>{"dir *.*"});
  EXPECT_EQ(Finish('L'), ServerEnd::kBye);
}

// GET sends the files a pattern names; a pattern naming none gets "File
// not found"; SEND stores into the server's current directory.
TEST_F(KermitServerTest, GetAndSendMoveFiles) {
  server.drive.dir().WriteFile("A.TXT", "alpha");
  server.drive.dir().WriteFile("B.TXT", std::string(30000, 'b'));
  server.drive.dir().WriteFile("C.BIN", "c");
  Packet none = Ask('R', "*.none");
  EXPECT_EQ(none.type, 'E');
  EXPECT_EQ(none.data, "File not found");
  line.ResetSession();
  line.Send('R', 0, "?.TXT");
  Receiver receiver(line, "get");
  EXPECT_TRUE(receiver.Run());
  EXPECT_EQ(client.drive.dir().ReadFile("A.TXT"), "alpha");
  EXPECT_EQ(client.drive.dir().ReadFile("B.TXT"), std::string(30000, 'b'));
  EXPECT_FALSE(client.drive.dir().Exists("C.BIN"));

  client.drive.dir().WriteFile("UP.BIN", "\x01\x02up");
  Sender sender(line, "send");
  ASSERT_TRUE(sender.Start());
  EXPECT_TRUE(sender.SendBatch({{"UP.BIN", "UP.BIN"}}, false));
  EXPECT_EQ(server.drive.dir().ReadFile("UP.BIN"), "\x01\x02up");
  EXPECT_EQ(Finish('F'), ServerEnd::kFinish);
}

// Between commands the server sends nothing, however long it waits; two
// Ctrl-C from the remote user end it.
TEST_F(KermitServerTest, IdlesSilentlyAndEndsOnTwoCtrlC) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_EQ(forth->all, "");
  line.SendBytes("\x03\x03");
  EXPECT_EQ(running.get(), ServerEnd::kInterrupted);
}

}  // namespace
}  // namespace quaylink::kermit

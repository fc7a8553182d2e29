// How a Kermit transfer ends before its end: the peer's E packet, an X or Z
// in an ACK, two Ctrl-C, a refused name, and the bound on a transfer that
// stops moving however much arrives. The peer is a script of packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kermit/kermit_commands.h"
#include "kermit/packet.h"
#include "tests/support/server_fixture.h"

namespace quaylink::kermit {
namespace {

using testing::ProcessExit;

// A peer's packet with check 1 (what a plain Kermit speaks).
std::string Wire(char type, int seq, std::string_view data) {
  std::string wire;
  AppendPacket(wire, Framing{}, 1, type, seq, data);
  return wire;
}

// Every packet this side sent, as type and sequence number ("S0", "F1").
std::vector<std::string> Sent(const std::string& output) {
  PacketParser parser;
  std::vector<std::string> sent;
  Packet packet;
  for (char c : output) {
    if (parser.Take(static_cast<uint8_t>(c), &packet) == PacketParser::Result::kPacket) {
      sent.push_back(
          std::string(1, packet.type) + std::to_string(packet.seq) +
          (packet.data.size() < 30 && packet.type != 'S' && packet.type != 'Y' ? packet.data : ""));
    }
  }
  return sent;
}

class KermitInterruptionTest : public testing::ServerTest {
 protected:
  KermitInterruptionTest() {
    state.EventLog = [this](std::string_view line) { log.emplace_back(line); };
    timing.now_ms = [this] { return now += 10; };
  }

  void Receive(const std::string& script) {
    port->Input(script).Nothing(3);
    try {
      ReceiveFiles(state, "kreceive", timing);
    } catch (const ProcessExit&) {
      ADD_FAILURE() << "the script ran out";
    }
  }
  void Send(const std::string& pattern, const std::string& script) {
    port->Input(script).Nothing(3);
    try {
      SendFiles(state, "ksend", pattern, timing);
    } catch (const ProcessExit&) {
      ADD_FAILURE() << "the script ran out";
    }
  }

  // A plain sender's Send-Init: short packets, check 1, no windows.
  const std::string plain_init = "~* @-#N1 ";
  std::vector<std::string> log;
  Timing timing;
  int64_t now = 0;
};

// The sender's E packet ends the transfer: what came is kept, and the log
// says why with the sender's text.
TEST_F(KermitInterruptionTest, ThePeersErrorEndsItWithItsText) {
  Receive(Wire('S', 0, plain_init) + Wire('F', 1, "A.TXT") + Wire('D', 2, "hello") +
          Wire('E', 3, "Disk on fire") + std::string(2000, 'x'));
  EXPECT_EQ(drive.dir().ReadFile("A.TXT"), "hello");
  EXPECT_EQ(log,
            std::vector<std::string>{
                "KRECEIVE A.TXT: 5 bytes, Kermit, partial (the sender ended it: Disk on fire)"});
}

// Two Ctrl-C outside a packet end the command at once, with an E packet
// for the peer; one Ctrl-C, or two inside a packet's data, do not.
TEST_F(KermitInterruptionTest, TwoCtrlCEndTheCommand) {
  Receive(Wire('S', 0, plain_init) + Wire('F', 1, "A.TXT") + "\x03x" +
          Wire('D', 2,
               "a\x03\x03"
               "b") +
          "\x03\x03" + std::string(100, 'x'));
  EXPECT_EQ(drive.dir().ReadFile("A.TXT"),
            "a\x03\x03"
            "b");
  EXPECT_EQ(log,
            std::vector<std::string>{"KRECEIVE A.TXT: 4 bytes, Kermit, partial (interrupted)"});
  EXPECT_EQ(Sent(port->Output()).back(), "E3Cancelled");
}

// A name the drive view cannot take is refused with an E packet and
// nothing is created; a path is cut to its last component.
TEST_F(KermitInterruptionTest, RefusedNamesGetAnErrorPacket) {
  Receive(Wire('S', 0, plain_init) + Wire('F', 1, "../up/OK.TXT") + Wire('D', 2, "x") +
          Wire('Z', 3, "") + Wire('F', 4, "bad#Aname") + Wire('D', 5, "y") + Wire('B', 6, ""));
  EXPECT_EQ(drive.dir().ReadFile("OK.TXT"), "x");
  EXPECT_EQ(drive.dir().Contents(), (std::map<std::string, std::string>{{"OK.TXT", "x"}}));
  EXPECT_EQ(Sent(port->Output()).back(), "E4Refused: the name");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "KRECEIVE bad\x01name: 0 bytes, Kermit, refused (the name)");
}

// No packet that moves the transfer on for the idle bound ends it as a
// cancel does, whatever comes meanwhile: junk, marks, damaged packets,
// packets of other numbers.
TEST_F(KermitInterruptionTest, NothingHoldsATransferThatDoesNotMove) {
  std::string damaged = Wire('D', 2, "data");
  damaged[5] ^= 1;
  std::string flood;
  while (flood.size() < 400000) {
    flood += std::string(300, 'j') + "\x01\x01\x01" + damaged + Wire('D', 40, "far") +
             Wire('D', 1, "old");
  }
  Receive(Wire('S', 0, plain_init) + Wire('F', 1, "A.TXT") + flood);
  EXPECT_GT(port->remaining_input(), 0u);
  EXPECT_EQ(log, std::vector<std::string>{"KRECEIVE A.TXT: 0 bytes, Kermit, partial (timed out)"});
  EXPECT_EQ(Sent(port->Output()).back().substr(0, 1), "E");
}

// Before any Send-Init too: a flood of marks, of damaged packets or of
// junk ends the wait within the bound, and the answers stay bounded. (Junk
// looks at the clock only every so many bytes: here it gains a second at
// each look.)
TEST_F(KermitInterruptionTest, NothingHoldsTheWaitForASendInit) {
  timing.now_ms = [this] { return now += 1000; };
  std::string damaged = Wire('S', 0, plain_init);
  damaged[5] ^= 1;
  struct Case {
    const char* what;
    std::string unit;
  } cases[] = {
      {"marks", std::string(64, '\x01')},
      {"damaged Send-Inits", damaged},
      {"junk", std::string(64, 'j')},
  };
  for (const Case& c : cases) {
    ResetPort();
    log.clear();
    std::string flood;
    while (flood.size() < 400000) flood += c.unit;
    Receive(flood);
    EXPECT_GT(port->remaining_input(), 0u) << c.what;
    EXPECT_LT(port->Output().size(), 200000u) << c.what;
  }
}

// The receiver's X in a data packet's ACK ends that file (its Z says
// "discard") and the batch goes on; a Z ends the batch.
TEST_F(KermitInterruptionTest, XAndZInAnAckSkipTheFileOrTheBatch) {
  drive.dir().WriteFile("A.BIN", std::string(500, 'a'));
  drive.dir().WriteFile("B.BIN", "b");
  std::string their_init = "~* @-#N1 ";
  Send("?.BIN", Wire('Y', 0, their_init) + Wire('Y', 1, "") + Wire('Y', 2, "X") + Wire('Y', 3, "") +
                    Wire('Y', 4, "") + Wire('Y', 5, "") + Wire('Y', 6, "") + Wire('Y', 7, ""));
  std::vector<std::string> sent = Sent(port->Output());
  EXPECT_EQ(sent,
            (std::vector<std::string>{"S0", "F1A.BIN", "D2", "Z3D", "F4B.BIN", "D5b", "Z6", "B7"}));
  EXPECT_EQ(log[0], "KSEND A.BIN: 500 bytes, Kermit, skipped by the receiver");
  EXPECT_EQ(log[1], "KSEND B.BIN: 1 bytes, Kermit, complete");

  ResetPort();
  log.clear();
  Send("?.BIN", Wire('Y', 0, their_init) + Wire('Y', 1, "") + Wire('Y', 2, "Z") + Wire('Y', 3, "") +
                    Wire('Y', 4, ""));
  EXPECT_EQ(Sent(port->Output()), (std::vector<std::string>{"S0", "F1A.BIN", "D2", "Z3D", "B4"}));
  EXPECT_EQ(log.size(), 1u);
}

// A receiver that only ever NAKs one packet gets it a bounded number of
// times; then the transfer ends.
TEST_F(KermitInterruptionTest, EndlessNaksEndTheTransfer) {
  drive.dir().WriteFile("A.BIN", "a");
  std::string naks;
  for (int i = 0; i < 100; ++i) naks += Wire('N', 2, "");
  Send("A.BIN", Wire('Y', 0, "~* @-#N1 ") + Wire('Y', 1, "") + naks);
  std::vector<std::string> sent = Sent(port->Output());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "D2a"), timing.retries);
  EXPECT_EQ(sent.back(), "E3Too many retries");
  EXPECT_EQ(log,
            std::vector<std::string>{"KSEND A.BIN: 1 bytes, Kermit, partial (too many retries)"});
  EXPECT_GT(port->remaining_input(), 0u);
}

// A disk that takes only the first `room` bytes written.
class FullDisk final : public testing::TestPlatform {
 public:
  using TestPlatform::TestPlatform;
  size_t room = 0;

  std::unique_ptr<File> CreateForWriting(const std::string& name) override {
    std::unique_ptr<File> real = TestPlatform::CreateForWriting(name);
    return real ? std::make_unique<Full>(std::move(real), &room) : nullptr;
  }

 private:
  class Full final : public File {
   public:
    Full(std::unique_ptr<File> real, size_t* room) : real_(std::move(real)), room_(room) {}
    bool Close() override { return real_->Close(); }
    bool Read(void* buffer, size_t count, size_t* delivered) override {
      return real_->Read(buffer, count, delivered);
    }
    bool Write(const void* buffer, size_t count, size_t* taken) override {
      if (!real_->Write(buffer, std::min(count, *room_), taken)) return false;
      *room_ -= *taken;
      return true;
    }
    bool Size(uint64_t* size) override { return real_->Size(size); }
    FileIdentity Identity() override { return real_->Identity(); }

   private:
    std::unique_ptr<File> real_;
    size_t* room_;
  };
};

// A file the disk cannot hold whole ends the transfer with an E packet;
// what it took is kept and logged as partial.
TEST_F(KermitInterruptionTest, AFullDiskEndsItAndKeepsWhatWasStored) {
  FullDisk full(drive.platform());
  full.room = 100;
  ServerState full_state(full);
  full_state.EventLog = state.EventLog;
  auto scripted = std::make_unique<testing::ScriptedPort>();
  testing::ScriptedPort& full_port = *scripted;
  full_state.PortHandle = std::move(scripted);
  std::string data(70, 'd');
  full_port
      .Input(Wire('S', 0, plain_init) + Wire('F', 1, "BIG.BIN") + Wire('D', 2, data) +
             Wire('D', 3, data) + Wire('Z', 4, "") + Wire('B', 5, ""))
      .Nothing(3);
  ReceiveFiles(full_state, "kreceive", timing);
  EXPECT_EQ(drive.dir().ReadFile("BIG.BIN"), std::string(100, 'd'));
  EXPECT_EQ(log, std::vector<std::string>{
                     "KRECEIVE BIG.BIN: 100 bytes, Kermit, partial (a write failed)"});
  EXPECT_EQ(Sent(full_port.Output()).back(), "E4Cannot store the file");
}

}  // namespace
}  // namespace quaylink::kermit

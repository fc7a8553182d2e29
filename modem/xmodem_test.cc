#include "modem/xmodem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modem/ymodem.h"
#include "tests/support/server_fixture.h"

namespace quaylink::modem {
namespace {

using testing::ScriptedPort;
using testing::ServerTest;
using Writes = std::vector<std::string>;

const std::string kC = "C";
const std::string kAckText(1, '\x06');
const std::string kNakText(1, '\x15');
const std::string kEotText(1, '\x04');

std::string BlockOf(uint8_t number, const std::string& data, size_t size, bool crc = true) {
  return MakeBlock(number, reinterpret_cast<const uint8_t*>(data.data()), data.size(), size, crc);
}

std::string HeaderBlock(const std::string& name, const std::string& facts) {
  std::string header = name;
  header.push_back('\0');
  header += facts;
  header.resize(128, '\0');
  return BlockOf(0, header, 128);
}

class XmodemTest : public ServerTest {
 protected:
  XmodemTest() {
    state.EventLog = [this](std::string_view line) { log.emplace_back(line); };
  }
  std::vector<std::string> log;
};

// A block that fails its check is asked for again; a block sent twice is
// acknowledged and stored once; 128- and 1024-byte blocks mix; the last
// block's padding stays, as XMODEM carries no length. Before the first good
// block the ask for it again is "C", which keeps the sender on CRC-16.
TEST_F(XmodemTest, ReceivesPastABadBlockAndARepeatedOne) {
  std::string first(128, 'a'), second(1000, 'b');
  std::string spoiled = BlockOf(1, first, 128);
  spoiled[10] ^= 0x20;
  port->Input(spoiled)
      .Nothing()  // the sender waits for the answer
      .Input(BlockOf(1, first, 128))
      .Input(BlockOf(2, second, 1024))
      .Input(BlockOf(2, second, 1024))
      .Input(kEotText)
      .Nothing(2);
  ReceiveXmodemFile(state, "rx", "got.bin");
  EXPECT_TRUE(drive.dir().ReadFile("got.bin") == first + second + std::string(24, '\x1a'));
  EXPECT_EQ(port->writes(), (Writes{kC, kC, kAckText, kAckText, kAckText, kAckText}));
  EXPECT_EQ(log, (std::vector<std::string>{"RX got.bin: 1152 bytes, XMODEM, complete"}));
}

// A sender that does not answer "C" is asked with NAK after three tries and
// sends one-byte sums.
TEST_F(XmodemTest, FallsBackToTheSumWhenCIsNotAnswered) {
  port->Nothing(3).Input(BlockOf(1, "sum", 128, false)).Input(kEotText).Nothing(2);
  ReceiveXmodemFile(state, "rx", "sum.txt");
  EXPECT_EQ(drive.dir().ReadFile("sum.txt").substr(0, 3), "sum");
  EXPECT_EQ(port->writes(), (Writes{kC, kC, kC, kNakText, kAckText, kAckText}));
}

// SX answers the receiver's NAK with sums and its "C" with CRC-16, and
// resends a block the receiver refuses.
TEST_F(XmodemTest, SendsWithTheCheckTheReceiverAsksFor) {
  drive.dir().WriteFile("f.txt", std::string(200, 'x'));
  for (bool crc : {true, false}) {
    ResetPort();
    port->Input(crc ? kC : kNakText)
        .Input(kNakText)
        .Input(kAckText)
        .Input(kAckText)
        .Input(kAckText);
    port->Nothing();
    SendXmodemFile(state, "sx", "f.txt");
    std::string one = BlockOf(1, std::string(128, 'x'), 128, crc);
    std::string two = BlockOf(2, std::string(72, 'x'), 128, crc);
    EXPECT_EQ(port->writes(), (Writes{one, one, two, kEotText})) << crc;
  }
}

// RB: a name with a path is stored by its last component and cut to its
// length; a refused name has its blocks acknowledged and dropped; the
// empty block 0 ends the batch.
TEST_F(XmodemTest, YmodemReceivesABatchAndDropsARefusedFile) {
  auto before = drive.dir().Contents();
  port->Input(HeaderBlock("../dir/evil.txt", "5 0"))
      .Input(BlockOf(1, "hello", 128))
      .Input(kEotText)
      .Input(HeaderBlock("bad\x01name", "3"))
      .Input(BlockOf(1, "xyz", 128))
      .Input(kEotText)
      .Input(HeaderBlock("", ""))
      .Nothing(2);
  ReceiveYmodemBatch(state, "rb");
  before["evil.txt"] = "hello";
  EXPECT_EQ(drive.dir().Contents(), before);
  EXPECT_EQ(port->writes(), (Writes{kC, kAckText, kC, kAckText, kAckText, kC, kAckText, kC,
                                    kAckText, kAckText, kC, kAckText}));
  EXPECT_EQ(log.size(), 2u);
  EXPECT_NE(log[1].find("refused (the name), its data dropped"), std::string::npos) << log[1];
}

// The ways a receive ends early, one policy for RX and RB alike, each after
// a good block: the kBlockTries-th bad block in a row and the idle bound
// tell the sender with a cancel; the sender's own cancel gets none back. The
// block stored stays in the file and the log says why.
TEST_F(XmodemTest, ReceiversEndOnLineErrorsSilenceAndTheSendersCancel) {
  std::string spoiled = BlockOf(2, std::string(128, 'b'), 128);
  spoiled[10] ^= 0x20;
  const std::string cancel = std::string(8, '\x18') + std::string(8, '\b');
  struct End {
    std::string why;
    std::function<void(ScriptedPort&)> script;
    bool cancel_sent;
  };
  const End ends[] = {
      {"line errors",
       [&](ScriptedPort& p) {
         for (int i = 0; i < kBlockTries; ++i) p.Input(spoiled).Nothing();
       },
       true},
      {"no answer",
       [](ScriptedPort& p) { p.Nothing(protocol::kProgressLimitMs / kBlockAnswerWaitMs); }, true},
      {"cancelled", [](ScriptedPort& p) { p.Input("\x18\x18"); }, false},
  };
  const std::string first = BlockOf(1, std::string(128, 'a'), 128);
  for (const End& end : ends) {
    for (bool batch : {false, true}) {
      ResetPort();
      log.clear();
      std::string name = batch ? "rb.bin" : "rx.bin";
      if (batch) port->Input(HeaderBlock(name, "300 0"));
      port->Input(first);
      end.script(*port);
      port->Nothing(2);
      if (batch) {
        ReceiveYmodemBatch(state, "rb");
      } else {
        ReceiveXmodemFile(state, "rx", name);
      }
      std::string protocol = batch ? "YMODEM" : "XMODEM";
      EXPECT_EQ(drive.dir().ReadFile(name), std::string(128, 'a')) << end.why;
      EXPECT_EQ(log, (std::vector<std::string>{(batch ? "RB " : "RX ") + name + ": 128 bytes, " +
                                               protocol + ", partial (" + end.why + ")"}));
      ASSERT_FALSE(port->writes().empty());
      EXPECT_EQ(port->writes().back(), end.cancel_sent ? cancel : kAckText)
          << end.why << " " << protocol;
    }
  }
}

// SB: block 0 with the full name and length, the data in 1024-byte blocks
// and a 128-byte one for a short rest, EOT, and the empty block 0.
TEST_F(XmodemTest, YmodemSendsNameLengthAndData) {
  std::string content(1100, 'q');
  drive.dir().WriteFile("long-name-file.data", content);
  port->Input(kC + kAckText + kC + kAckText + kAckText + kAckText + kC + kAckText).Nothing();
  std::vector<protocol::SendItem> files{{"long-name-file.data", "long-name-file.data"}};
  SendYmodemBatch(state, "sb", files);
  ASSERT_EQ(port->writes().size(), 5u);
  const std::string& block0 = port->writes()[0];
  EXPECT_EQ(block0.substr(3, 25), std::string("long-name-file.data\0"
                                              "1100 ",
                                              25));
  EXPECT_EQ(port->writes()[1], BlockOf(1, content.substr(0, 1024), 1024));
  EXPECT_EQ(port->writes()[2], BlockOf(2, content.substr(1024), 128));
  EXPECT_EQ(port->writes()[3], kEotText);
  EXPECT_EQ(port->writes()[4], BlockOf(0, std::string(128, '\0'), 128));
}

}  // namespace
}  // namespace quaylink::modem

// The idle bound of every engine: only a frame that moves a transfer
// forward holds it open. Noise, flow bytes, frames that fail their check and
// requests that go nowhere end it within the minute, as a cancel does,
// however fast they come. The test's clock gains a second at each look.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modem/xmodem.h"
#include "modem/ymodem.h"
#include "modem/zmodem.h"
#include "tests/support/server_fixture.h"

namespace quaylink::modem {
namespace {

using testing::ProcessExit;
using testing::ScriptedPort;
using testing::ServerTest;

const std::string kCancel = std::string(8, '\x18') + std::string(8, '\b');

std::string ZrinitText() {
  return ZEncoder::HexHeader(ZHeader::Flags(kZrinit, kCanFdx | kCanOvio | kCanFc32));
}

std::string OfferText(ZEncoder& encoder, const std::string& name, const std::string& facts) {
  std::string info = name + '\0' + facts + '\0';
  std::string out = encoder.BinaryHeader(ZHeader::Flags(kZfile, kZcbin), true);
  encoder.AppendSubpacket(&out, reinterpret_cast<const uint8_t*>(info.data()), info.size(), kZcrcw,
                          true);
  return out;
}

class IdleBoundTest : public ServerTest {
 protected:
  IdleBoundTest() {
    state.EventLog = [this](std::string_view line) { log.emplace_back(line); };
    state.ProtocolClock = [this] { return now_ms += 1000; };
  }
  std::vector<std::string> log;
  int64_t now_ms = 0;
};

TEST_F(IdleBoundTest, WhatGoesNowhereEndsTheTransfer) {
  drive.dir().WriteFile("f.bin", std::string(3000, 'f'));
  std::string bad_hex = ZEncoder::HexHeader(ZHeader::At(kZrqinit, 0));
  bad_hex[bad_hex.size() - 4] ^= 0x01;  // a digit of the CRC
  ZEncoder encoder;
  std::string started = OfferText(encoder, "x.bin", "100");
  started += encoder.BinaryHeader(ZHeader::At(kZdata, 0), true) + "abc";
  std::string rpos_0_1;
  for (int i = 0; i < 2000; ++i) {
    rpos_0_1 += ZEncoder::HexHeader(ZHeader::At(kZrpos, static_cast<uint32_t>(i % 2)));
  }
  std::vector<protocol::SendItem> f_bin{{"f.bin", "f.bin"}};
  struct Case {
    const char* what;
    std::string input;
    std::function<void()> run;
    std::string logged;  // the file's line; empty: none
  };
  auto repeat = [](const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
  };
  const Case cases[] = {
      {"RZ: a flood of ZPAD", std::string(4 << 20, '*'), [&] { ReceiveZmodemBatch(state, "rz"); },
       ""},
      {"RZ: hex headers with a bad CRC", repeat(bad_hex, 500),
       [&] { ReceiveZmodemBatch(state, "rz"); }, ""},
      {"RZ: XON after a ZFILE and a ZDATA", started + std::string(1 << 20, '\x11'),
       [&] { ReceiveZmodemBatch(state, "rz"); }, "RZ x.bin: 0 bytes, ZMODEM, partial (no answer)"},
      {"SX: a byte that asks nothing, again and again", std::string(5000, 'x'),
       [&] { SendXmodemFile(state, "sx", "f.bin"); },
       "SX f.bin: 0 bytes, XMODEM, partial (no answer)"},
      {"SB: a byte that asks nothing, again and again", std::string(5000, 'x'),
       [&] { SendYmodemBatch(state, "sb", f_bin); },
       "SB f.bin: 0 bytes, YMODEM, partial (no answer)"},
      {"SZ: ZRPOS 0, 1, 0, 1 ...", ZrinitText() + rpos_0_1,
       [&] { SendZmodemBatch(state, "sz", f_bin); },
       "SZ f.bin: 3000 bytes, ZMODEM, partial (no answer)"},
  };
  for (const Case& c : cases) {
    ResetPort();
    log.clear();
    port->Input(c.input);
    ASSERT_NO_THROW(c.run()) << c.what << ": the line was read to its end";
    EXPECT_GT(port->remaining_input(), 0u) << c.what;
    EXPECT_NE(port->Output().find(kCancel), std::string::npos) << c.what;
    if (c.logged.empty()) {
      EXPECT_TRUE(log.empty()) << c.what << ": " << log.front();
    } else {
      EXPECT_EQ(log, std::vector<std::string>{c.logged}) << c.what;
    }
  }
}

// A transfer that moves, however slowly, is not cut: each subpacket comes
// after 50 s of silence, and the file is whole.
TEST_F(IdleBoundTest, EachStepForwardStartsTheMinuteAgain) {
  ZEncoder encoder;
  std::string wire = OfferText(encoder, "slow.bin", "9");
  for (int i = 0; i < 3; ++i) {
    port->Input(wire).Nothing(5);
    wire = encoder.BinaryHeader(ZHeader::At(kZdata, static_cast<uint32_t>(3 * i)), true);
    encoder.AppendSubpacket(&wire, reinterpret_cast<const uint8_t*>("abc"), 3, kZcrce, true);
  }
  wire += encoder.BinaryHeader(ZHeader::At(kZeof, 9), true);
  wire += ZEncoder::HexHeader(ZHeader::At(kZfin, 0)) + "OO";
  port->Input(wire).Nothing(2);
  ReceiveZmodemBatch(state, "rz");
  EXPECT_EQ(drive.dir().ReadFile("slow.bin"), "abcabcabc");
  EXPECT_EQ(log, std::vector<std::string>{"RZ slow.bin: 9 bytes, ZMODEM, complete"});
}

// A receiver that stops reading mid-file: SZ ends within the minute, stops
// reading the file, and logs only the bytes that went before the held write.
TEST_F(IdleBoundTest, SzToAReaderThatStopsEndsAndCountsWhatWent) {
  drive.dir().WriteFile("big.bin", std::string(4 << 20, 'b'));
  port->Input(ZrinitText()).Input(ZEncoder::HexHeader(ZHeader::At(kZrpos, 0))).Nothing(50);
  port->HoldWritesAfter(6);
  SendZmodemBatch(state, "sz", {{"big.bin", "big.bin"}});
  ASSERT_EQ(log.size(), 1u);
  const std::string prefix = "SZ big.bin: ";
  ASSERT_EQ(log[0].rfind(prefix, 0), 0u) << log[0];
  uint64_t counted = std::stoull(log[0].substr(prefix.size()));
  EXPECT_LE(counted, port->Output().size()) << log[0];
  EXPECT_LT(counted, 1u << 20) << log[0];
  EXPECT_NE(log[0].find("partial"), std::string::npos) << log[0];
}

}  // namespace
}  // namespace quaylink::modem

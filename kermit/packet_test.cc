#include "kermit/packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kermit/encoding.h"
#include "kermit/init.h"

namespace quaylink::kermit {
namespace {

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// Every packet the parser reports for `wire`, and how many were bad.
struct Parsed {
  std::vector<Packet> packets;
  int bad = 0;
};
Parsed ParseAll(const std::string& wire, int check) {
  PacketParser parser;
  parser.set_check(check);
  Parsed parsed;
  Packet packet;
  for (char c : wire) {
    switch (parser.Take(static_cast<uint8_t>(c), &packet)) {
      case PacketParser::Result::kPacket:
        parsed.packets.push_back(packet);
        break;
      case PacketParser::Result::kBad:
        ++parsed.bad;
        break;
      case PacketParser::Result::kNone:
        break;
    }
  }
  return parsed;
}

TEST(KermitPacketTest, CrcIsTheReflectedCcittOne) {
  std::string check = "123456789";
  EXPECT_EQ(Crc16Kermit(Bytes(check), check.size()), 0x2189);
}

// Packets as another Kermit sends them are read; these are the bytes
// C-Kermit opens a transfer with, and an ACK with a 12-bit sum.
TEST(KermitPacketTest, ReadsPacketsOfAnotherKermit) {
  std::string send_init =
      "\x01"
      "9 S~/ @-#Y3~^>J)0___F\"U1@?\r";
  Parsed parsed = ParseAll(send_init, 3);  // an S packet has check 1 whatever is set
  ASSERT_EQ(parsed.packets.size(), 1u);
  EXPECT_EQ(parsed.packets[0].type, 'S');
  EXPECT_EQ(parsed.packets[0].seq, 0);
  InitFields f = ParseInit(parsed.packets[0].data);
  EXPECT_EQ(f.maxl, 94);
  EXPECT_EQ(f.time, 15);
  EXPECT_EQ(f.eol, '\r');
  EXPECT_EQ(f.qctl, '#');
  EXPECT_EQ(f.qbin, 'Y');
  EXPECT_EQ(f.chkt, 3);
  EXPECT_EQ(f.rept, '~');
  EXPECT_TRUE(f.long_packets && f.windows && f.attributes && f.recovery);
  EXPECT_EQ(f.window, 30);
  EXPECT_EQ(f.maxlx, 3999);
  EXPECT_FALSE(AsksForText(f));
  // The same Kermit's offer before a GET /TEXT.
  EXPECT_TRUE(AsksForText(ParseInit("~/ @-#Y3~^>J)0___D\"U1A")));
}

// Each check type, short and long packets around the point where one
// becomes the other, and the largest packet: each reads back as made.
TEST(KermitPacketTest, PacketsReadBackForEveryCheckAndLength) {
  for (int check = 1; check <= 3; ++check) {
    for (size_t length : {size_t{0}, size_t{1}, size_t{89}, size_t{90}, size_t{91}, size_t{92},
                          size_t{1000}, kMaxLongPacket}) {
      std::string data;
      for (size_t i = 0; i < length; ++i) data.push_back(static_cast<char>(33 + i % 90));
      std::string wire;
      AppendPacket(wire, Framing{}, check, 'D', 17, data);
      bool is_long = length + static_cast<size_t>(check) + 2 > 94;
      EXPECT_EQ(wire[1] == ' ', is_long) << check << " " << length;
      Parsed parsed = ParseAll(wire, check);
      ASSERT_EQ(parsed.packets.size(), 1u) << check << " " << length;
      EXPECT_EQ(parsed.packets[0].data, data);
      EXPECT_EQ(parsed.packets[0].seq, 17);
      EXPECT_EQ(parsed.bad, 0);
    }
  }
}

// A changed byte anywhere in a packet is caught by every check type (for
// type 1 at least in the data), and a mark inside a packet starts a new
// one: the cut packet is bad, the next one reads.
TEST(KermitPacketTest, DamageIsCaughtAndAMarkStartsAgain) {
  for (int check = 1; check <= 3; ++check) {
    std::string wire;
    AppendPacket(wire, Framing{}, check, 'D', 5, std::string(200, 'x'));
    for (size_t at = 1; at + 1 < wire.size(); at += 7) {
      std::string damaged = wire;
      damaged[at] = static_cast<char>(damaged[at] ^ 0x04);
      EXPECT_TRUE(ParseAll(damaged, check).packets.empty()) << check << " at " << at;
    }
    std::string cut = wire.substr(0, 50) + wire;
    Parsed parsed = ParseAll(cut, check);
    EXPECT_EQ(parsed.bad, 1);
    ASSERT_EQ(parsed.packets.size(), 1u);
    EXPECT_EQ(parsed.packets[0].data, std::string(200, 'x'));
  }
}

// Padding goes before the mark and the peer's end-of-line byte after the
// check.
TEST(KermitPacketTest, FramingAsThePeerAsked) {
  std::string wire;
  AppendPacket(wire, Framing{2, 0x7F, '\n'}, 1, 'Y', 3, "");
  EXPECT_EQ(wire.substr(0, 3), "\x7F\x7F\x01");
  EXPECT_EQ(wire.back(), '\n');
  EXPECT_EQ(wire, std::string("\x7F\x7F\x01") + "##Y" + BlockCheck(1, Bytes(wire) + 3, 3) + "\n");
}

}  // namespace
}  // namespace quaylink::kermit

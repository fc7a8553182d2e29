#include "modem/zmodem.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "protocol/crc.h"
#include "tests/support/server_fixture.h"
#include "tests/support/shell_fixtures.h"
#include "tests/support/zmodem_wire.h"

namespace quaylink::modem {
namespace {

using testing::ProcessExit;
using testing::ScriptedPort;

// Two files, CRC-32 and CRC-16 frames, every byte value across subpackets:
// each stored as sent, with the sent time, each step answered, and nothing
// of the sender's "OO" left on the line.
TEST_F(ZmodemTest, ReceivesABatchAnsweringEachStep) {
  const std::string all = AllByteValues() + AllByteValues();
  Wire wire;
  wire.Hex(ZHeader::At(kZrqinit, 0))
      .Offer("all.bin", "512 1234567 0 0 2 515")
      .Bin(ZHeader::At(kZdata, 0))
      .Data(all.substr(0, 300), kZcrcg)
      .Data(all.substr(300), kZcrce)
      .Bin(ZHeader::At(kZeof, 512));
  wire.crc32 = false;
  wire.Offer("abc", "3").Bin(ZHeader::At(kZdata, 0)).Data("abc", kZcrcw).Bin(ZHeader::At(kZeof, 3));
  wire.Hex(ZHeader::At(kZfin, 0)).Raw("OO");
  Seen answers = Receive(wire.bytes);

  EXPECT_EQ(drive.dir().ReadFile("all.bin"), all);
  EXPECT_EQ(drive.dir().ReadFile("abc"), "abc");
  struct stat info;
  ASSERT_EQ(stat(drive.dir().Path("all.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 01234567);
  EXPECT_EQ(Types(answers), (std::vector<uint8_t>{kZrinit, kZrinit, kZrpos, kZrinit, kZrpos, kZack,
                                                  kZrinit, kZfin}));
  EXPECT_EQ(answers.headers[5].Position(), 3u);
  // Only the quiet that ends the drain is left: "OO" was read.
  EXPECT_EQ(port->remaining_input(), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"RZ all.bin: 512 bytes, ZMODEM, complete",
                                           "RZ abc: 3 bytes, ZMODEM, complete"}));
}

// A path in a name keeps its last component only, in the current directory;
// a name that is empty, a dot name or holds a control byte is skipped, and
// its data never reach a file.
TEST_F(ZmodemTest, StoresLastComponentsAndSkipsRefusedNames) {
  drive.dir().MakeDirectory("sub");
  ASSERT_TRUE(state.platform.SetCurrentDirectory("sub"));
  struct Case {
    std::string sent;
    std::string stored;  // empty: skipped
  } cases[] = {
      {"../up", "up"},
      {"/etc/passwd", "passwd"},
      {"a/b", "b"},
      {"c:\\dos\\x.txt", "x.txt"},
      {"d:y", "y"},
      {"", ""},
      {"..", ""},
      {"dir/..", ""},
      {"bell\x07", ""},
      {"a/", ""},
      {"nl\nx", ""},
      {"x.txt.", ""},
      {"x.txt ", ""},
      {"NUL", ""},
      {"nul.txt", ""},
      {"Com1", ""},
      {"lpt9.log", ""},
      {"con .x", ""},
      {"COM10", "COM10"},
      {"console", "console"},
      {"nula.txt", "nula.txt"},
  };
  for (const Case& c : cases) {
    ResetPort();
    log.clear();
    auto before = drive.dir().Contents();
    Wire wire;
    wire.Offer(c.sent, "2");
    if (c.stored.empty()) {
      wire.Hex(ZHeader::At(kZfin, 0));
    } else {
      wire.Bin(ZHeader::At(kZdata, 0)).Data("hi", kZcrce).Bin(ZHeader::At(kZeof, 2));
      wire.Hex(ZHeader::At(kZfin, 0));
    }
    Seen answers = Receive(wire.bytes);
    auto after = drive.dir().Contents();
    if (c.stored.empty()) {
      EXPECT_EQ(after, before) << c.sent;
      EXPECT_EQ(Types(answers), (std::vector<uint8_t>{kZrinit, kZskip, kZrinit, kZfin})) << c.sent;
      ASSERT_EQ(log.size(), 1u);
      EXPECT_NE(log[0].find("refused (the name)"), std::string::npos) << log[0];
    } else {
      before["sub/" + c.stored] = "hi";
      EXPECT_EQ(after, before) << c.sent;
      drive.dir().WriteFile("sub/" + c.stored, "");
      std::remove(drive.dir().Path("sub/" + c.stored).c_str());
    }
  }
}

// A subpacket whose CRC fails is answered with ZRPOS at the last good byte,
// and the data from there make the file whole.
TEST_F(ZmodemTest, AsksAgainFromTheLastGoodByteAfterALineError) {
  Wire good;
  good.Data("second", kZcrce);
  std::string spoiled = good.bytes;
  spoiled[2] ^= 0x01;  // "s" becomes "r": the CRC no longer fits
  Wire wire;
  wire.Offer("f.txt", "11")
      .Bin(ZHeader::At(kZdata, 0))
      .Data("first", kZcrcg)
      .Raw(spoiled)
      .Bin(ZHeader::At(kZdata, 5))
      .Data("second", kZcrce)
      .Bin(ZHeader::At(kZeof, 11))
      .Hex(ZHeader::At(kZfin, 0));
  Seen answers = Receive(wire.bytes);
  EXPECT_EQ(drive.dir().ReadFile("f.txt"), "firstsecond");
  ASSERT_EQ(Types(answers), (std::vector<uint8_t>{kZrinit, kZrpos, kZrpos, kZrinit, kZfin}));
  EXPECT_EQ(answers.headers[2].Position(), 5u);
}

// Five CAN in the data end the command; the bytes so far stay in the file
// and the log calls it partial. Without frames for the idle bound, the
// transfer ends the same way, this side sending the cancel.
TEST_F(ZmodemTest, CancelAndSilenceKeepThePartialFile) {
  Wire wire;
  wire.Offer("part.bin", "100").Bin(ZHeader::At(kZdata, 0)).Data("12345", kZcrcg);
  Receive(wire.bytes + std::string(5, '\x18') + std::string(5, '\b'));
  EXPECT_EQ(drive.dir().ReadFile("part.bin"), "12345");
  EXPECT_EQ(log.back(), "RZ part.bin: 5 bytes, ZMODEM, partial (cancelled)");

  ResetPort();
  Wire quiet;
  quiet.Offer("quiet.bin", "100").Bin(ZHeader::At(kZdata, 0)).Data("123", kZcrcg);
  port->Input(quiet.bytes).Nothing(6);
  Seen answers = Receive("");
  EXPECT_EQ(drive.dir().ReadFile("quiet.bin"), "123");
  EXPECT_EQ(log.back(), "RZ quiet.bin: 3 bytes, ZMODEM, partial (no answer)");
  std::string cancel = std::string(8, '\x18') + std::string(8, '\b');
  EXPECT_EQ(port->writes().back(), cancel);
}

// 200 KiB in subpackets of 8 KiB, some bytes among them that need a ZDLE.
std::string Streamed(Wire* wire, const std::string& name, size_t size) {
  std::string content;
  for (size_t i = 0; i < size; ++i) content.push_back(static_cast<char>((i * 31) ^ (i >> 9)));
  wire->Offer(name, std::to_string(size)).Bin(ZHeader::At(kZdata, 0));
  for (size_t at = 0; at < size; at += kZmodemMaxSubpacket) {
    wire->Data(content.substr(at, kZmodemMaxSubpacket),
               at + kZmodemMaxSubpacket < size ? kZcrcg : kZcrce);
  }
  wire->Bin(ZHeader::At(kZeof, static_cast<uint32_t>(size)));
  return content;
}

// The file is written in blocks of 64 KiB, not a write per subpacket; a
// disk that fills up ends the file as a failed write does, its count and
// the file holding exactly what the disk took, and the batch goes on.
TEST_F(ZmodemTest, WritesInBlocksAndAFullDiskEndsTheFile) {
  FaultPlatform faults(drive.platform());
  faults.disk_space = 100 << 10;
  ServerState faulty(faults);
  faulty.platform.SetCurrentDirectory(drive.DosRoot());
  faulty.EventLog = [this](std::string_view line) { log.emplace_back(line); };
  auto scripted = std::make_unique<ScriptedPort>();
  scripted->HoldRuns(4096);
  Wire wire;
  const std::string content = Streamed(&wire, "big.bin", 200 << 10);
  wire.Offer("next.txt", "2").Bin(ZHeader::At(kZdata, 0)).Data("ok", kZcrce);
  wire.Bin(ZHeader::At(kZeof, 2)).Hex(ZHeader::At(kZfin, 0)).Raw("OO");
  scripted->Input(wire.bytes).Nothing(2);
  ScriptedPort* out = scripted.get();
  faulty.PortHandle = std::move(scripted);
  ReceiveZmodemBatch(faulty, "rz");

  EXPECT_TRUE(drive.dir().ReadFile("big.bin") == content.substr(0, 100 << 10));
  ASSERT_GE(faults.writes.size(), 2u);
  EXPECT_EQ(faults.writes[0], size_t{64} << 10);
  EXPECT_EQ(faults.writes[1], size_t{64} << 10);
  ASSERT_GE(log.size(), 1u);
  EXPECT_EQ(log[0], "RZ big.bin: 102400 bytes, ZMODEM, partial (a write failed)");
  Seen answers = Decode(os, out->Output());
  EXPECT_NE(std::find(Types(answers).begin(), Types(answers).end(), kZskip), Types(answers).end());
}

// A line that fails in the middle of the stream ends the process; the file
// then holds every byte that arrived, however many the writer held, and
// the log counts them.
TEST_F(ZmodemTest, ACutOffFindsEveryReceivedByteInTheFile) {
  Wire whole;
  const std::string content = Streamed(&whole, "cut.bin", 100 << 10);
  // The offer and five subpackets of the stream, and then the line fails.
  Wire wire;
  wire.Offer("cut.bin", "102400").Bin(ZHeader::At(kZdata, 0));
  for (size_t i = 0; i < 5; ++i) {
    wire.Data(content.substr(i * kZmodemMaxSubpacket, kZmodemMaxSubpacket), kZcrcg);
  }
  port->HoldRuns(4096);
  port->Input(wire.bytes);
  EXPECT_THROW(ReceiveZmodemBatch(state, "rz"), ProcessExit);
  EXPECT_TRUE(drive.dir().ReadFile("cut.bin") == content.substr(0, 5 * kZmodemMaxSubpacket));
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
    return line == "RZ cut.bin: 40960 bytes, ZMODEM, partial (cut off: ReadFile failed)";
  }));
}

// A sender asking to resume gets ZRPOS at the length already there and its
// data are appended; a file already whole is skipped; a protected one that
// exists is kept.
TEST_F(ZmodemTest, ResumesAPartialFileAndKeepsProtectedOnes) {
  drive.dir().WriteFile("half.bin", "abc");
  drive.dir().WriteFile("whole.bin", "abcdef");
  drive.dir().WriteFile("mine.txt", "keep");
  Wire wire;
  wire.Offer("half.bin", "6", kZcresum)
      .Bin(ZHeader::At(kZdata, 3))
      .Data("def", kZcrce)
      .Bin(ZHeader::At(kZeof, 6))
      .Offer("whole.bin", "6", kZcresum);
  wire.bytes += wire.encoder.BinaryHeader(ZHeader::Flags(kZfile, kZcbin, kZmprot), true);
  std::string info = std::string("mine.txt") + '\0' + "3" + '\0';
  wire.Data(info, kZcrcw).Hex(ZHeader::At(kZfin, 0));
  Seen answers = Receive(wire.bytes);
  EXPECT_EQ(drive.dir().ReadFile("half.bin"), "abcdef");
  EXPECT_EQ(drive.dir().ReadFile("whole.bin"), "abcdef");
  EXPECT_EQ(drive.dir().ReadFile("mine.txt"), "keep");
  ASSERT_EQ(Types(answers), (std::vector<uint8_t>{kZrinit, kZrpos, kZrinit, kZskip, kZrinit, kZskip,
                                                  kZrinit, kZfin}));
  EXPECT_EQ(answers.headers[1].Position(), 3u);
}

// Every byte value goes out so that XON, XOFF, DLE and ZDLE (each also with
// the eighth bit) never appear bare, nor CR after "@"; a receiver that asks
// for it gets every control byte escaped.
TEST(ZEncoderTest, EscapesWhatTheLineNeeds) {
  const std::string all = AllByteValues() + "@\r";
  for (bool escape_all : {false, true}) {
    ZEncoder encoder;
    if (escape_all) encoder.EscapeAll();
    std::string out;
    encoder.AppendSubpacket(&out, Bytes(all), all.size(), kZcrce, true);
    for (size_t i = 0; i < out.size(); ++i) {
      uint8_t c = static_cast<uint8_t>(out[i]);
      if (c == kZdle) {
        ++i;  // the escaped byte
        continue;
      }
      EXPECT_TRUE(c != 0x10 && c != 0x11 && c != 0x13 && c != 0x90 && c != 0x91 && c != 0x93 &&
                  c != 0x98)
          << int(c);
      if (escape_all) {
        EXPECT_NE(c & 0x60, 0) << int(c);
      }
    }
    EXPECT_NE(out.find("@\x18M"), std::string::npos);
  }
}

// The escape rule byte by byte: what every subpacket must come to, however
// the encoder groups its work.
std::string EscapedByTheRule(const std::string& data, bool escape_all, uint8_t* last) {
  std::string out;
  for (char ch : data) {
    uint8_t byte = static_cast<uint8_t>(ch);
    uint8_t low = byte & 0x7F;
    bool escape = low == kZdle || low == 0x10 || low == 0x11 || low == 0x13 ||
                  (low == '\r' && (escape_all || (*last & 0x7F) == '@')) ||
                  (escape_all && (byte & 0x60) == 0);
    if (escape) {
      out.push_back(static_cast<char>(kZdle));
      byte ^= 0x40;
    }
    out.push_back(static_cast<char>(byte));
    *last = byte;
  }
  return out;
}

// Subpackets of bytes rich in those that need a ZDLE, "@" CR across the
// ends of subpackets included, come out exactly as the rule has them.
TEST(ZEncoderTest, SubpacketsAreTheBytesOfTheEscapeRule) {
  std::string data;
  uint32_t seed = 7;
  const char special[] = {'\x18', '\x98', '\x10', '\x90', '\x11', '\x91', '\x13',
                          '\x93', '\r',   '\x8d', '@',    '\xc0', '\0',   '\x80'};
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1103515245u + 12345u;
    uint32_t r = seed >> 8;
    data.push_back(r % 3 == 0 ? special[(r >> 4) % sizeof special] : static_cast<char>(r >> 12));
  }
  for (bool escape_all : {false, true}) {
    for (bool crc32 : {false, true}) {
      ZEncoder encoder;
      if (escape_all) encoder.EscapeAll();
      std::string out, expected;
      uint8_t last = 0;
      for (size_t at = 0, size = 1; at < data.size(); at += size, size = size * 3 % 2049 + 1) {
        std::string piece = data.substr(at, size);
        encoder.AppendSubpacket(&out, Bytes(piece), piece.size(), kZcrcg, crc32);
        expected += EscapedByTheRule(piece, escape_all, &last);
        expected.push_back(static_cast<char>(kZdle));
        expected.push_back(static_cast<char>(kZcrcg));
        last = kZcrcg;
        std::string check;
        if (crc32) {
          uint32_t crc = ~protocol::UpdateCrc32(
              protocol::UpdateCrc32(protocol::kCrc32Start, Bytes(piece), piece.size()), kZcrcg);
          for (int i = 0; i < 4; ++i) check.push_back(static_cast<char>(crc >> (8 * i)));
        } else {
          uint16_t crc =
              protocol::UpdateCrc16(protocol::UpdateCrc16(0, Bytes(piece), piece.size()), kZcrcg);
          check = {static_cast<char>(crc >> 8), static_cast<char>(crc)};
        }
        expected += EscapedByTheRule(check, escape_all, &last);
      }
      EXPECT_TRUE(out == expected) << "escape_all " << escape_all << " crc32 " << crc32;
    }
  }
}

// SZ over a scripted receiver: the auto-start, the offer with name, size
// and time, data streamed and sent again from where a ZRPOS asked, ZEOF,
// and ZFIN answered with "OO".
TEST_F(ZmodemTest, SendsAndResendsFromWhereTheReceiverAsks) {
  std::string content;
  for (int i = 0; i < 20000; ++i) content.push_back(static_cast<char>(i * 7));
  drive.dir().WriteFile("big.bin", content);
  Wire replies;
  replies.Hex(ZHeader::Flags(kZrinit, kCanFdx | kCanOvio | kCanFc32)).Hex(ZHeader::At(kZrpos, 0));
  port->Input(replies.bytes).Nothing();  // the poll after the first 8 KiB
  replies.bytes.clear();
  replies.Hex(ZHeader::At(kZrpos, 8192));  // read by the poll after the next 8 KiB
  port->Input(replies.bytes).Nothing();
  replies.bytes.clear();
  replies.Hex(ZHeader::Flags(kZrinit, kCanFdx | kCanOvio | kCanFc32)).Hex(ZHeader::At(kZfin, 0));
  port->Input(replies.bytes).Nothing();
  std::vector<protocol::SendItem> files{{"big.bin", "big.bin"}};
  SendZmodemBatch(state, "sz", files);

  std::string out = port->Output();
  ASSERT_EQ(out.substr(0, 3), "rz\r");
  EXPECT_EQ(out.substr(out.size() - 2), "OO");
  Seen seen = Decode(os, out);
  EXPECT_TRUE(seen.data == content) << seen.data.size();
  EXPECT_EQ(Types(seen), (std::vector<uint8_t>{kZrqinit, kZfile, kZdata, kZdata, kZeof, kZfin}));
  EXPECT_EQ(seen.headers[3].Position(), 8192u);
  EXPECT_EQ(seen.headers[4].Position(), 20000u);
  ASSERT_EQ(seen.offers.size(), 1u);
  // Name, NUL, the length, then the time in octal.
  EXPECT_EQ(seen.offers[0].substr(0, 14), std::string("big.bin\0"
                                                      "20000 ",
                                                      14));
  EXPECT_EQ(log, (std::vector<std::string>{"SZ big.bin: 20000 bytes, ZMODEM, complete"}));
}

}  // namespace
}  // namespace quaylink::modem

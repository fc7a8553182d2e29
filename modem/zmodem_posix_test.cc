// The ZMODEM cases that need POSIX files: sparse files past 4 GiB, links
// and modes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modem/zmodem.h"
#include "tests/support/server_fixture.h"

namespace quaylink::modem {
namespace {

using testing::ScriptedPort;
using testing::ServerTest;

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

// The bytes a sender puts on the line, built with the encoder.
struct Wire {
  ZEncoder encoder;
  bool crc32 = true;
  std::string bytes;

  Wire& Hex(const ZHeader& header) {
    bytes += ZEncoder::HexHeader(header);
    return *this;
  }
  Wire& Bin(const ZHeader& header) {
    bytes += encoder.BinaryHeader(header, crc32);
    return *this;
  }
  Wire& Data(const std::string& data, uint8_t end) {
    encoder.AppendSubpacket(&bytes, Bytes(data), data.size(), end, crc32);
    return *this;
  }
  Wire& Offer(const std::string& name, const std::string& facts, uint8_t f0 = kZcbin) {
    std::string info = name;
    info.push_back('\0');
    info += facts;
    info.push_back('\0');
    return Bin(ZHeader::Flags(kZfile, f0)).Data(info, kZcrcw);
  }
  Wire& Raw(const std::string& raw) {
    bytes += raw;
    return *this;
  }
};

// What the other end saw: the headers of `bytes` in order and, per file
// position, the data of each ZDATA frame.
struct Seen {
  std::vector<ZHeader> headers;
  std::string data;  // the bytes of the data frames, placed at their positions
  std::vector<std::string> offers;
};

// Decodes one header and the subpackets after it, on a state of its own
// over `platform` (whose files it never touches).
void DecodeFrame(Platform& platform, const std::string& bytes, Seen* seen) {
  testing::TestPlatform os(platform);
  ServerState other(os);
  auto port = std::make_unique<ScriptedPort>();
  port->Input(bytes).Nothing(2);
  other.PortHandle = std::move(port);
  protocol::ProtocolLine line(other);
  ZDecoder decoder(line);
  ZHeader header;
  if (decoder.ReadHeader(0, &header) != ZRead::kOk) return;
  seen->headers.push_back(header);
  if (header.type != kZdata && header.type != kZfile) return;
  size_t at = header.Position();
  std::string packet;
  uint8_t end = 0;
  while (decoder.ReadSubpacket(0, &packet, &end) == ZRead::kOk) {
    if (header.type == kZfile) {
      seen->offers.push_back(packet);
    } else {
      if (seen->data.size() < at + packet.size()) seen->data.resize(at + packet.size());
      seen->data.replace(at, packet.size(), packet);
      at += packet.size();
    }
    if (end == kZcrce || end == kZcrcw) break;
  }
}

// The line cut where each header starts (a sender may break off a frame
// for a new header; the test data never hold those bytes), each piece
// decoded on its own.
Seen Decode(Platform& platform, const std::string& bytes) {
  std::vector<size_t> starts;
  for (size_t at = 0; at + 3 < bytes.size(); ++at) {
    if (bytes.compare(at, 4,
                      "**\x18"
                      "B") == 0) {
      starts.push_back(at);
      ++at;
    } else if (bytes.compare(at, 3,
                             "*\x18"
                             "C") == 0 ||
               bytes.compare(at, 3,
                             "*\x18"
                             "A") == 0) {
      starts.push_back(at);
    }
  }
  starts.push_back(bytes.size());
  Seen seen;
  for (size_t i = 0; i + 1 < starts.size(); ++i) {
    DecodeFrame(platform, bytes.substr(starts[i], starts[i + 1] - starts[i]), &seen);
  }
  return seen;
}

std::vector<uint8_t> Types(const Seen& seen) {
  std::vector<uint8_t> types;
  for (const ZHeader& header : seen.headers) types.push_back(header.type);
  return types;
}

class ZmodemPosixTest : public ServerTest {
 protected:
  ZmodemPosixTest() {
    state.EventLog = [this](std::string_view line) { log.emplace_back(line); };
  }

  // Runs RZ over `wire`; returns the headers it answered with. The port
  // hands over bursts, as a real one does.
  Seen Receive(const std::string& wire) {
    port->HoldRuns(4096);
    port->Input(wire).Nothing(2);
    ReceiveZmodemBatch(state, "rz");
    return Decode(os, port->Output());
  }

  std::vector<std::string> log;
};

// A resume is refused for what a plain receive would be refused for, and the
// log says so; only a file kept as it is was skipped because it is there. A
// local file ZMODEM's positions cannot reach is never resumed.
TEST_F(ZmodemPosixTest, ResumeRequestsGetTheOutcomeTheFileHad) {
  testing::TempDir outside;
  outside.WriteFile("out.bin", "outside");
  ASSERT_EQ(symlink(outside.Path("out.bin").c_str(), drive.dir().Path("out.bin").c_str()), 0);
  drive.dir().WriteFile("ro.bin", "abc");
  ASSERT_EQ(chmod(drive.dir().Path("ro.bin").c_str(), 0444), 0);
  drive.dir().WriteFile("whole.bin", "abcdef");
  drive.dir().WriteFile("huge.bin", "");
  ASSERT_EQ(truncate(drive.dir().Path("huge.bin").c_str(), (off_t{1} << 32) + 10), 0);
  struct Case {
    const char* name;
    const char* length;
    const char* outcome;
  } cases[] = {
      {"out.bin", "10", "refused (cannot be created)"},
      {"ro.bin", "10", "refused (cannot be created)"},
      {"whole.bin", "6", "skipped (the file is there)"},
      {"huge.bin", "4294967316", "skipped (too large to resume by ZMODEM)"},
  };
  for (const Case& c : cases) {
    ResetPort();
    log.clear();
    auto before = drive.dir().Contents();
    Wire wire;
    wire.Offer(c.name, c.length, kZcresum).Hex(ZHeader::At(kZfin, 0));
    Seen answers = Receive(wire.bytes);
    EXPECT_EQ(Types(answers), (std::vector<uint8_t>{kZrinit, kZskip, kZrinit, kZfin})) << c.name;
    EXPECT_EQ(log, std::vector<std::string>{std::string("RZ ") + c.name + ": 0 bytes, ZMODEM, " +
                                            c.outcome});
    EXPECT_EQ(drive.dir().Contents(), before) << c.name;
  }
  EXPECT_EQ(outside.ReadFile("out.bin"), "outside");
}

// A file growing past the last position ZMODEM can name keeps the bytes up
// to it, is logged partial and the sender is told to skip the rest: its
// positions would wrap and land the data elsewhere.
TEST_F(ZmodemPosixTest, AReceiveStopsAtTheLastPositionZmodemCanName) {
  const off_t edge = (off_t{1} << 32) - 5;
  drive.dir().WriteFile("edge.bin", "");
  ASSERT_EQ(truncate(drive.dir().Path("edge.bin").c_str(), edge), 0);
  Wire wire;
  wire.Offer("edge.bin", "4294967301", kZcresum)
      .Bin(ZHeader::At(kZdata, static_cast<uint32_t>(edge)))
      .Data("0123456789", kZcrcg)
      .Hex(ZHeader::At(kZfin, 0));
  Seen answers = Receive(wire.bytes);
  struct stat info;
  ASSERT_EQ(stat(drive.dir().Path("edge.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_size, (off_t{1} << 32) - 1);
  EXPECT_EQ(log, std::vector<std::string>{
                     "RZ edge.bin: 4294967295 bytes, ZMODEM, partial (too large for ZMODEM)"});
  ASSERT_GE(answers.headers.size(), 3u);
  EXPECT_EQ(answers.headers[1].type, kZrpos);
  EXPECT_EQ(answers.headers[1].Position(), static_cast<uint32_t>(edge));
  EXPECT_EQ(answers.headers[2].type, kZskip);
}

// Every file of an SZ batch has its line: the one offered when the receiver
// never answers or cancels at once, the ones the batch did not reach, and a
// file ZMODEM's 32-bit positions cannot carry, which is skipped.
TEST_F(ZmodemPosixTest, SzLogsEveryFileHoweverTheBatchEnds) {
  drive.dir().WriteFile("a.bin", "aaa");
  drive.dir().WriteFile("b.bin", "bbb");
  ASSERT_EQ(truncate(drive.dir().Path("b.bin").c_str(), (off_t{1} << 32) + 10), 0);
  struct Case {
    const char* what;
    std::function<void(ScriptedPort&)> script;
    std::vector<protocol::SendItem> files;
    std::vector<std::string> logged;
  } cases[] = {
      {"a silent receiver",
       [](ScriptedPort& p) { p.Nothing(8); },
       {{"a.bin", "a.bin"}, {"b.bin", "b.bin"}},
       {"SZ a.bin: 0 bytes, ZMODEM, partial (no answer)",
        "SZ b.bin: 0 bytes, ZMODEM, not sent (the batch ended)"}},
      {"a cancel at once",
       [](ScriptedPort& p) { p.Input(std::string(10, '\x18')).Nothing(2); },
       {{"a.bin", "a.bin"}},
       {"SZ a.bin: 0 bytes, ZMODEM, partial (cancelled)"}},
      {"a file of 4 GiB and more",
       [](ScriptedPort& p) {
         p.Input(ZEncoder::HexHeader(ZHeader::Flags(kZrinit, kCanFdx | kCanOvio | kCanFc32)));
         p.Input(ZEncoder::HexHeader(ZHeader::At(kZfin, 0))).Nothing(2);
       },
       {{"b.bin", "b.bin"}},
       {"SZ b.bin: 0 bytes, ZMODEM, skipped (too large for ZMODEM)"}},
  };
  for (const Case& c : cases) {
    ResetPort();
    log.clear();
    c.script(*port);
    SendZmodemBatch(state, "sz", c.files);
    EXPECT_EQ(log, c.logged) << c.what;
  }
}

}  // namespace
}  // namespace quaylink::modem

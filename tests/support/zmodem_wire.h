// The ZMODEM tests' shared fixture: the bytes a sender puts on the line,
// built with the encoder, and what the other end saw of an answer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "modem/zmodem.h"
#include "tests/support/server_fixture.h"
#include "tests/support/shell_fixtures.h"
#include "tests/support/test_bytes.h"

namespace quaylink::modem {

using testing::AllByteValues;

inline const uint8_t* Bytes(const std::string& text) {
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
inline void DecodeFrame(Platform& platform, const std::string& bytes, Seen* seen) {
  testing::TestPlatform os(platform);
  ServerState other(os);
  auto port = std::make_unique<testing::ScriptedPort>();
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
inline Seen Decode(Platform& platform, const std::string& bytes) {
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

inline std::vector<uint8_t> Types(const Seen& seen) {
  std::vector<uint8_t> types;
  for (const ZHeader& header : seen.headers) types.push_back(header.type);
  return types;
}

class ZmodemTest : public testing::ServerTest {
 protected:
  ZmodemTest() {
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

}  // namespace quaylink::modem

// ZMODEM, both directions, over the link (protocol/protocol_line.h): the frame
// layer (headers, ZDLE escaping, data subpackets with CRC-16 or CRC-32) and
// the two ends of a batch.
//
// The sender starts the peer's receiver by itself ("rz\r" and ZRQINIT),
// streams each file in subpackets of kZmodemBlock bytes, resends from where
// a ZRPOS asks (line errors, and a receiver that resumes a partial file) and
// honours the window a receiver declares. The receiver stores each offered
// file under the received-file rules (protocol/protocol_files.h), answers ZSKIP
// for one it does not take, appends to a partial file when the sender asks
// to resume, and gives a completed file its sent time. Five CAN from the
// peer, or the idle bound (protocol/forward_progress.h: no frame that moved
// the transfer forward for 60 s), end the batch.
#ifndef QUAYLINK_MODEM_ZMODEM_H_
#define QUAYLINK_MODEM_ZMODEM_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/server_state.h"
#include "protocol/protocol_files.h"
#include "protocol/protocol_line.h"

namespace quaylink::modem {

// The protocol's name in the log and the wait for an answer before a
// request is made again, for the sender and the receiver alike.
inline constexpr std::string_view kZmodem = "ZMODEM";
inline constexpr int kAnswerWaitMs = 10000;

// Frame types.
enum ZFrame : uint8_t {
  kZrqinit = 0,
  kZrinit = 1,
  kZsinit = 2,
  kZack = 3,
  kZfile = 4,
  kZskip = 5,
  kZnak = 6,
  kZabort = 7,
  kZfin = 8,
  kZrpos = 9,
  kZdata = 10,
  kZeof = 11,
  kZferr = 12,
  kZcrc = 13,
  kZchallenge = 14,
  kZcompl = 15,
  kZcan = 16,
  kZfreecnt = 17,
  kZcommand = 18,
};

inline constexpr uint8_t kZpad = '*';
inline constexpr uint8_t kZdle = 0x18;
inline constexpr uint8_t kZbin = 'A';
inline constexpr uint8_t kZhex = 'B';
inline constexpr uint8_t kZbin32 = 'C';
// Subpacket ends.
inline constexpr uint8_t kZcrce = 'h';  // frame ends, a header follows
inline constexpr uint8_t kZcrcg = 'i';  // frame goes on, no answer
inline constexpr uint8_t kZcrcq = 'j';  // frame goes on, ZACK wanted
inline constexpr uint8_t kZcrcw = 'k';  // frame ends, ZACK wanted

// ZRINIT capability bits (ZF0).
inline constexpr uint8_t kCanFdx = 0x01;
inline constexpr uint8_t kCanOvio = 0x02;
inline constexpr uint8_t kCanFc32 = 0x20;
inline constexpr uint8_t kEscCtl = 0x40;
// ZSINIT: the sender wants control bytes escaped.
inline constexpr uint8_t kTescCtl = 0x40;
// ZFILE conversion (ZF0) and management (ZF1) options.
inline constexpr uint8_t kZcbin = 1;
inline constexpr uint8_t kZcresum = 3;
inline constexpr uint8_t kZmMask = 0x1F;
inline constexpr uint8_t kZmprot = 7;
inline constexpr uint8_t kZmskNoLoc = 0x80;

// Data bytes of one subpacket sent; received ones may be up to
// kZmodemMaxSubpacket.
inline constexpr size_t kZmodemBlock = 1024;
inline constexpr size_t kZmodemMaxSubpacket = 8192;

// A header: its type and four bytes, p[0] the lowest byte of a position
// (ZP0) and the last flag byte (ZF3), p[3] ZP3 and ZF0.
struct ZHeader {
  uint8_t type = 0;
  uint8_t p[4] = {0, 0, 0, 0};

  uint32_t Position() const {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  static ZHeader At(uint8_t type, uint32_t position) {
    ZHeader header;
    header.type = type;
    for (int i = 0; i < 4; ++i) header.p[i] = static_cast<uint8_t>(position >> (8 * i));
    return header;
  }
  static ZHeader Flags(uint8_t type, uint8_t f0, uint8_t f1 = 0) {
    ZHeader header;
    header.type = type;
    header.p[3] = f0;
    header.p[2] = f1;
    return header;
  }
};

// The bytes of frames as this side sends them.
class ZEncoder {
 public:
  // Escape every control byte too, as a receiver that asks for it needs.
  void EscapeAll() { escape_all_ = true; }

  // A hex header: "**", ZDLE, "B", hex digits, CR, LF, and XON unless it is
  // a ZACK or ZFIN.
  static std::string HexHeader(const ZHeader& header);
  // A binary header with CRC-32 (`crc32`) or CRC-16.
  std::string BinaryHeader(const ZHeader& header, bool crc32);
  // A data subpacket ending in `end`.
  void AppendSubpacket(std::string* out, const uint8_t* data, size_t count, uint8_t end,
                       bool crc32);

  // How a byte goes out (the tables of EscapeKinds()).
  enum EscapeKind : uint8_t { kPlain, kEscape, kEscapeAfterAt };

 private:
  const std::array<uint8_t, 256>& EscapeKinds() const;
  void AppendEscaped(std::string* out, uint8_t byte);
  // `count` bytes, each as AppendEscaped would add it, the runs between
  // escaped bytes copied in one go.
  void AppendEscapedRun(std::string* out, const uint8_t* data, size_t count);

  bool escape_all_ = false;
  uint8_t last_ = 0;
};

// What reading a header or a subpacket came to.
enum class ZRead { kOk, kTimeout, kCancelled, kBad };

// What waiting for the peer's answer came to.
enum class ZAnswer {
  kHeader,     // a valid header (whether it moves anything is the caller's to say)
  kAskAgain,   // a time-out or a bad header: the request is made again
  kIdle,       // any of these once the idle bound has run out
  kCancelled,  // the peer's cancel
};

// The frame layer of the receiving direction.
class ZDecoder {
 public:
  explicit ZDecoder(protocol::ProtocolLine& line) : line_(line) {}

  // Hunts for the next header, each byte waited for at most `timeout_ms`.
  // kBad: bytes that make no header for too long, or a header whose CRC
  // fails.
  ZRead ReadHeader(int timeout_ms, ZHeader* header);
  // The peer's answer to a request: the next header, each byte waited for
  // at most kAnswerWaitMs, as the sender and the receiver alike take it.
  ZAnswer AwaitAnswer(ZHeader* header);
  // The data subpacket after a binary header (with that header's CRC kind):
  // up to kZmodemMaxSubpacket bytes into `*data`, its end into `*end`.
  ZRead ReadSubpacket(int timeout_ms, std::string* data, uint8_t* end);

 private:
  enum class Byte { kData, kEnd, kTimeout, kCancelled, kBad };
  // One ZDLE-decoded byte; raw XON and XOFF are dropped.
  Byte ReadDecoded(int timeout_ms, uint8_t* value);
  // `count` plain bytes (no frame end among them) into `out`.
  ZRead ReadDecodedBytes(int timeout_ms, uint8_t* out, size_t count);
  ZRead ReadBinaryHeader(int timeout_ms, bool crc32, ZHeader* header);
  ZRead ReadHexHeader(int timeout_ms, ZHeader* header);

  protocol::ProtocolLine& line_;
  bool crc32_ = false;
};

// SZ: sends `files` as a batch; the batch ends early on a cancel, the idle
// bound or a receiver that aborts. Logs one line per file under `word`.
void SendZmodemBatch(ServerState& state, std::string_view word,
                     const std::vector<protocol::SendItem>& files);

// RZ: receives a batch into the current directory.
void ReceiveZmodemBatch(ServerState& state, std::string_view word);

}  // namespace quaylink::modem

#endif  // QUAYLINK_MODEM_ZMODEM_H_

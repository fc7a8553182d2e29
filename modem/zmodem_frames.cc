/*
 * Builds the bytes of headers and data subpackets and reads them back, checking each CRC. Encoding
 * appends to strings: a table says which bytes need a ZDLE, and last_ carries the previous byte
 * from call to call, because a CR is judged by what went before it. Decoding pulls bytes from the
 * line: ReadHeader hunts for a header start and hands over to the binary or hex reader, and
 * AwaitAnswer adds the idle bound. A good header sets crc32_, which ReadSubpacket relies on, so a
 * subpacket is read straight after its own header. A failed check comes back as kBad, and asking
 * again is left to the caller.
 */
#include <array>

#include "modem/zmodem.h"
#include "protocol/crc.h"

namespace quaylink::modem {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
// The wait for the trailing bytes of a hex header.
constexpr int kTrailWaitMs = 100;
// Bytes that make no header before the hunt gives up and asks again.
constexpr int kGarbageLimit = 32768;

// The sending side escapes all four of these values in data, so a raw one met inside a frame is
// flow control and can be dropped without losing data.
constexpr bool IsFlowByte(uint8_t c) {
  return c == protocol::kXon || c == protocol::kXoff || c == (protocol::kXon | 0x80) ||
         c == (protocol::kXoff | 0x80);
}

// ZDLE and the flow bytes: what a subpacket's plain run stops at.
constexpr std::array<bool, 256> MakeNotPlain() {
  std::array<bool, 256> not_plain{};
  for (unsigned c = 0; c < 256; ++c)
    not_plain[c] = c == kZdle || IsFlowByte(static_cast<uint8_t>(c));
  return not_plain;
}

constexpr std::array<bool, 256> kNotPlain = MakeNotPlain();

// Takes both letter cases, though AppendHex writes only lower case. -1 marks a byte that is no hex
// digit.
int HexValue(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendHex(std::string* out, uint8_t byte) {
  out->push_back(kHexDigits[byte >> 4]);
  out->push_back(kHexDigits[byte & 15]);
}

// The CRC runs over the data and then the end byte, but not the ZDLE between them, so a damaged
// end byte fails the check too. Encoder and decoder both use this, which keeps the two sides in
// step.
uint32_t Crc32Of(const uint8_t* bytes, size_t count, uint8_t end) {
  return ~protocol::UpdateCrc32(protocol::UpdateCrc32(protocol::kCrc32Start, bytes, count), end);
}

// Covers the same bytes as Crc32Of, but starts from 0 and is not inverted at the end.
uint16_t Crc16Of(const uint8_t* bytes, size_t count, uint8_t end) {
  return protocol::UpdateCrc16(protocol::UpdateCrc16(0, bytes, count), end);
}

// How each byte goes out: as it is, always after a ZDLE (the ZDLE itself,
// DLE and XON/XOFF, with and without the high bit), or after a ZDLE only
// when it follows "@" (CR).
constexpr std::array<uint8_t, 256> MakeEscapeKinds(bool escape_all) {
  std::array<uint8_t, 256> kinds{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    uint8_t kind = ZEncoder::kPlain;
    switch (byte) {
      case kZdle:
      case kZdle | 0x80:
      case 0x10:
      case 0x90:
      case protocol::kXon:
      case protocol::kXon | 0x80:
      case protocol::kXoff:
      case protocol::kXoff | 0x80:
        kind = ZEncoder::kEscape;
        break;
      case '\r':
      case '\r' | 0x80:
        kind = escape_all ? ZEncoder::kEscape : ZEncoder::kEscapeAfterAt;
        break;
      default:
        // The mask leaves bits 5 and 6, both clear in 0x00-0x1F and 0x80-0x9F: the control bytes
        // with and without the high bit. 0x09 matches, 'A' (0x41) does not.
        if (escape_all && (byte & 0x60) == 0) kind = ZEncoder::kEscape;
        break;
    }
    kinds[byte] = kind;
  }
  return kinds;
}

// Both tables are built at compile time, so choosing an escape costs one lookup per byte.
constexpr std::array<uint8_t, 256> kEscapeSome = MakeEscapeKinds(false);
constexpr std::array<uint8_t, 256> kEscapeEvery = MakeEscapeKinds(true);

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

// --- Encoder.

const std::array<uint8_t, 256>& ZEncoder::EscapeKinds() const {
  return escape_all_ ? kEscapeEvery : kEscapeSome;
}

std::string ZEncoder::HexHeader(const ZHeader& header) {
  // The literal is split because a hex escape takes every hex digit after it: "\x18B" would be
  // read as one escape, not as ZDLE and "B".
  std::string out =
      "**\x18"
      "B";
  uint8_t raw[5] = {header.type, header.p[0], header.p[1], header.p[2], header.p[3]};
  for (uint8_t byte : raw) AppendHex(&out, byte);
  // The CRC is taken over the five raw bytes, not over their hex digits, and goes out high byte
  // first.
  uint16_t crc = protocol::UpdateCrc16(0, raw, sizeof raw);
  AppendHex(&out, static_cast<uint8_t>(crc >> 8));
  AppendHex(&out, static_cast<uint8_t>(crc));
  // The LF goes out with its high bit set; ReadHexHeader masks that bit off before it compares.
  out += "\r\x8a";
  if (header.type != kZack && header.type != kZfin)
    out.push_back(static_cast<char>(protocol::kXon));
  return out;
}

// Every byte that may need a ZDLE must come through here or leave last_ right, or a CR after "@"
// would go out bare. With last_ at '@', CR (0x0D) becomes ZDLE and 'M' (0x4D); after any other
// byte it stays 0x0D unless all control bytes are escaped.
void ZEncoder::AppendEscaped(std::string* out, uint8_t byte) {
  uint8_t kind = EscapeKinds()[byte];
  // "@" CR is how a Telenet network escapes to its command mode.
  if (kind == kEscape || (kind == kEscapeAfterAt && (last_ & 0x7F) == '@')) {
    out->push_back(static_cast<char>(kZdle));
    byte ^= 0x40;
  }
  out->push_back(static_cast<char>(byte));
  // Holds the byte as it went out, after the XOR, since the "@" rule is about what the network
  // sees.
  last_ = byte;
}

// For "ab@", CR, "c": "ab@" is copied whole and leaves last_ at '@'. CR is not kPlain, so it goes
// through AppendEscaped and gets its ZDLE, and then "c" is copied.
void ZEncoder::AppendEscapedRun(std::string* out, const uint8_t* data, size_t count) {
  const std::array<uint8_t, 256>& kinds = EscapeKinds();
  size_t at = 0;
  while (at < count) {
    // The bytes up to the next one that may need a ZDLE go in one piece.
    size_t plain = at;
    while (plain < count && kinds[data[plain]] == kPlain) ++plain;
    if (plain > at) {
      out->append(reinterpret_cast<const char*>(data + at), plain - at);
      last_ = data[plain - 1];
      at = plain;
    }
    if (at < count) AppendEscaped(out, data[at++]);
  }
}

std::string ZEncoder::BinaryHeader(const ZHeader& header, bool crc32) {
  std::string out;
  out.push_back(static_cast<char>(kZpad));
  out.push_back(static_cast<char>(kZdle));
  out.push_back(static_cast<char>(crc32 ? kZbin32 : kZbin));
  uint8_t raw[5] = {header.type, header.p[0], header.p[1], header.p[2], header.p[3]};
  // Only the type, the four bytes and the CRC are escaped; the pad, ZDLE and kind before them must
  // stay raw for ReadHeader to find the header.
  for (uint8_t byte : raw) AppendEscaped(&out, byte);
  if (crc32) {
    uint32_t crc = ~protocol::UpdateCrc32(protocol::kCrc32Start, raw, sizeof raw);
    // CRC-32 goes out low byte first, CRC-16 high byte first; ReadBinaryHeader and ReadSubpacket
    // put them together in the same orders.
    for (int i = 0; i < 4; ++i) AppendEscaped(&out, static_cast<uint8_t>(crc >> (8 * i)));
  } else {
    uint16_t crc = protocol::UpdateCrc16(0, raw, sizeof raw);
    AppendEscaped(&out, static_cast<uint8_t>(crc >> 8));
    AppendEscaped(&out, static_cast<uint8_t>(crc));
  }
  return out;
}

void ZEncoder::AppendSubpacket(std::string* out, const uint8_t* data, size_t count, uint8_t end,
                               bool crc32) {
  // An estimate, not a limit: 1024 bytes reserve 1024 + 128 + 16 = 1168 more. The 16 covers ZDLE,
  // the end byte, four CRC bytes all escaped and an XON, 11 in all; data with many escapes just
  // makes the string grow.
  out->reserve(out->size() + count + count / 8 + 16);
  AppendEscapedRun(out, data, count);
  out->push_back(static_cast<char>(kZdle));
  out->push_back(static_cast<char>(end));
  // The end byte was pushed past AppendEscaped, so last_ is set by hand; otherwise a CRC byte of
  // CR would be judged by the last data byte.
  last_ = end;
  if (crc32) {
    uint32_t crc = Crc32Of(data, count, end);
    for (int i = 0; i < 4; ++i) AppendEscaped(out, static_cast<uint8_t>(crc >> (8 * i)));
  } else {
    uint16_t crc = Crc16Of(data, count, end);
    AppendEscaped(out, static_cast<uint8_t>(crc >> 8));
    AppendEscaped(out, static_cast<uint8_t>(crc));
  }
  if (end == kZcrcw) out->push_back(static_cast<char>(protocol::kXon));
}

// --- Decoder.

ZDecoder::Byte ZDecoder::ReadDecoded(int timeout_ms, uint8_t* value) {
  // Flow bytes are dropped; a flood of them, with nothing else, is a wait
  // that found nothing, once the idle bound has run out.
  int flow = 0;
  // The count runs across both loops below, and the idle clock is looked at only once in
  // kFlowCheckBytes flow bytes.
  auto flooded = [&] {
    return ++flow % protocol::ProtocolLine::kFlowCheckBytes == 0 && line_.IdleTooLong();
  };
  for (;;) {
    std::optional<uint8_t> got = line_.Read(timeout_ms);
    if (!got) return Byte::kTimeout;
    if (*got == kZdle) break;
    if (IsFlowByte(*got)) {
      if (flooded()) return Byte::kTimeout;
      continue;
    }
    *value = *got;
    return Byte::kData;
  }
  // The ZDLE just read is the same byte as CAN, so it counts as the first of the five that cancel.
  int cans = 1;
  for (;;) {
    std::optional<uint8_t> got = line_.Read(timeout_ms);
    if (!got) return Byte::kTimeout;
    uint8_t c = *got;
    if (c == kZdle) {
      if (++cans >= 5) return Byte::kCancelled;
      continue;
    }
    if (IsFlowByte(c)) {
      if (flooded()) return Byte::kTimeout;
      continue;
    }
    // Two to four CAN followed by something else are neither an escape nor a cancel.
    if (cans > 1) return Byte::kBad;
    switch (c) {
      case kZcrce:
      case kZcrcg:
      case kZcrcq:
      case kZcrcw:
        *value = c;
        return Byte::kEnd;
      case 'l':
        *value = 0x7F;
        return Byte::kData;
      case 'm':
        *value = 0xFF;
        return Byte::kData;
      default:
        break;
    }
    // An escaped byte must lie in 0x40-0x5F or 0xC0-0xDF; flipping bit 6 gives the control byte
    // back, so 'X' (0x58) becomes 0x18.
    if ((c & 0x60) != 0x40) return Byte::kBad;
    *value = c ^ 0x40;
    return Byte::kData;
  }
}

ZAnswer ZDecoder::AwaitAnswer(ZHeader* header) {
  switch (ReadHeader(kAnswerWaitMs, header)) {
    case ZRead::kOk:
      // A valid header by itself moves nothing forward: the caller says
      // when one does.
      if (line_.IdleTooLong()) return ZAnswer::kIdle;
      return ZAnswer::kHeader;
    case ZRead::kCancelled:
      return ZAnswer::kCancelled;
    case ZRead::kTimeout:
    case ZRead::kBad:
      break;
  }
  // Asking again is allowed only while the idle bound lasts, which ends a loop of repeated
  // requests to a dead peer.
  return line_.IdleTooLong() ? ZAnswer::kIdle : ZAnswer::kAskAgain;
}

ZRead ZDecoder::ReadHeader(int timeout_ms, ZHeader* header) {
  int garbage = 0;
  int cans = 0;
  bool after_pad = false;
  for (;;) {
    std::optional<uint8_t> got = line_.Read(timeout_ms);
    if (!got) return ZRead::kTimeout;
    uint8_t c = *got;
    if (c == kZdle) {
      // Only CANs in a row count; any other byte sets the count back to 0.
      if (++cans >= 5) return ZRead::kCancelled;
    } else {
      cans = 0;
    }
    // Every byte counts, the pads too: a run of them starts no header.
    if (++garbage >= kGarbageLimit) return ZRead::kBad;
    if (c == kZpad || c == (kZpad | 0x80)) {
      after_pad = true;
      continue;
    }
    if (c == kZdle && after_pad) {
      std::optional<uint8_t> kind = line_.Read(timeout_ms);
      if (!kind) return ZRead::kTimeout;
      // A second ZDLE where the kind should be is part of a possible cancel, so the count goes on
      // and the pad is forgotten.
      if (*kind == kZdle) {
        if (++cans >= 5) return ZRead::kCancelled;
        after_pad = false;
        continue;
      }
      cans = 0;
      switch (*kind) {
        case kZbin:
          return ReadBinaryHeader(timeout_ms, false, header);
        case kZbin32:
          return ReadBinaryHeader(timeout_ms, true, header);
        case kZhex:
          return ReadHexHeader(timeout_ms, header);
        default:
          break;
      }
    }
    after_pad = false;
  }
}

ZRead ZDecoder::ReadDecodedBytes(int timeout_ms, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    switch (ReadDecoded(timeout_ms, &out[i])) {
      case Byte::kData:
        break;
      case Byte::kCancelled:
        return ZRead::kCancelled;
      case Byte::kTimeout:
        return ZRead::kTimeout;
      // A header has a fixed length, so a frame end inside it means the bytes are damaged.
      case Byte::kEnd:
      case Byte::kBad:
        return ZRead::kBad;
    }
  }
  return ZRead::kOk;
}

ZRead ZDecoder::ReadBinaryHeader(int timeout_ms, bool crc32, ZHeader* header) {
  uint8_t raw[9];
  // Type and four bytes, then the CRC: 5 + 4 = 9 or 5 + 2 = 7.
  size_t count = crc32 ? 9 : 7;
  ZRead raw_read = ReadDecodedBytes(timeout_ms, raw, count);
  if (raw_read != ZRead::kOk) return raw_read;
  if (crc32) {
    uint32_t crc = ~protocol::UpdateCrc32(protocol::kCrc32Start, raw, 5);
    uint32_t sent = static_cast<uint32_t>(raw[5]) | static_cast<uint32_t>(raw[6]) << 8 |
                    static_cast<uint32_t>(raw[7]) << 16 | static_cast<uint32_t>(raw[8]) << 24;
    if (crc != sent) return ZRead::kBad;
  } else {
    uint16_t crc = protocol::UpdateCrc16(0, raw, 5);
    if (crc != (raw[5] << 8 | raw[6])) return ZRead::kBad;
  }
  header->type = raw[0];
  std::copy(raw + 1, raw + 5, header->p);
  // Set only once the CRC has matched, so a damaged header changes neither *header nor the CRC
  // kind of the next subpacket.
  crc32_ = crc32;
  return ZRead::kOk;
}

ZRead ZDecoder::ReadHexHeader(int timeout_ms, ZHeader* header) {
  uint8_t raw[7];
  for (uint8_t& byte : raw) {
    int digits[2];
    for (int& digit : digits) {
      // Hex digits are read straight from the line with no ZDLE decoding, so a flow byte among
      // them makes the header bad.
      std::optional<uint8_t> got = line_.Read(timeout_ms);
      if (!got) return ZRead::kTimeout;
      digit = HexValue(*got);
      if (digit < 0) return ZRead::kBad;
    }
    byte = static_cast<uint8_t>(digits[0] << 4 | digits[1]);
  }
  if (protocol::UpdateCrc16(0, raw, 5) != (raw[5] << 8 | raw[6])) return ZRead::kBad;
  header->type = raw[0];
  std::copy(raw + 1, raw + 5, header->p);
  // Subpackets after a hex header, such as the one behind a ZSINIT, carry CRC-16.
  crc32_ = false;
  // CR and LF end it, and XON after any but ZACK and ZFIN: each taken here,
  // so that none is left for whoever reads the line next.
  int trail = (raw[0] == kZack || raw[0] == kZfin) ? 2 : 3;
  for (int i = 0; i < trail; ++i) {
    std::optional<uint8_t> got = line_.Read(kTrailWaitMs);
    // The header has already passed its CRC, so missing trailing bytes do not make it fail.
    if (!got) break;
    uint8_t c = *got & 0x7F;
    if (c != '\r' && c != '\n' && c != protocol::kXon) {
      line_.Unread(*got);
      break;
    }
  }
  return ZRead::kOk;
}

ZRead ZDecoder::ReadSubpacket(int timeout_ms, std::string* data, uint8_t* end) {
  data->clear();
  for (;;) {
    // The plain bytes the port holds already go over in one run, up to the
    // next ZDLE or flow byte, which is read on its own.
    size_t held_count = 0;
    const uint8_t* held = line_.Held(&held_count);
    size_t run = 0;
    while (run < held_count && !kNotPlain[held[run]]) ++run;
    if (run > 0) {
      // data never grows past the limit, so this cannot wrap. With 8000 bytes in and a run of 500,
      // room is 192, and 193 bytes are taken before the refusal.
      size_t room = kZmodemMaxSubpacket - data->size();
      if (run > room) {
        // As one by one: the byte past the limit is read, then refused.
        line_.Take(room + 1);
        return ZRead::kBad;
      }
      data->append(reinterpret_cast<const char*>(held), run);
      line_.Take(run);
      continue;
    }
    uint8_t value = 0;
    // Reached when nothing is held or a ZDLE or flow byte comes next; this is where the wait for
    // the line happens.
    switch (ReadDecoded(timeout_ms, &value)) {
      case Byte::kData:
        if (data->size() >= kZmodemMaxSubpacket) return ZRead::kBad;
        data->push_back(static_cast<char>(value));
        continue;
      case Byte::kEnd:
        break;
      case Byte::kCancelled:
        return ZRead::kCancelled;
      case Byte::kTimeout:
        return ZRead::kTimeout;
      case Byte::kBad:
        return ZRead::kBad;
    }
    *end = value;
    // *end and *data are already filled in when the CRC is checked, so the caller may use them
    // only on kOk.
    uint8_t check[4];
    size_t count = crc32_ ? 4 : 2;
    ZRead check_read = ReadDecodedBytes(timeout_ms, check, count);
    if (check_read != ZRead::kOk) return check_read;
    if (crc32_) {
      uint32_t sent = static_cast<uint32_t>(check[0]) | static_cast<uint32_t>(check[1]) << 8 |
                      static_cast<uint32_t>(check[2]) << 16 | static_cast<uint32_t>(check[3]) << 24;
      if (Crc32Of(Bytes(*data), data->size(), *end) != sent) return ZRead::kBad;
    } else {
      if (Crc16Of(Bytes(*data), data->size(), *end) != (check[0] << 8 | check[1])) {
        return ZRead::kBad;
      }
    }
    return ZRead::kOk;
  }
}

}  // namespace quaylink::modem

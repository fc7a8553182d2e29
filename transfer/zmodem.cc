/*
 * Sends and receives files over a line with the ZMODEM protocol. ZEncoder turns headers and data
 * subpackets into escaped bytes with a CRC; ZDecoder undoes and checks that, and reports
 * time-outs, cancels and damage as results. ZSender and ZReceiver trade headers on top of these:
 * ZRQINIT and ZRINIT open the session, ZFILE offers a file, ZRPOS names the byte to start from,
 * ZDATA and ZEOF carry the file, and ZFIN closes. Lost or damaged data are recovered by another
 * ZRPOS, so the file open in the server state and the position held for it must stay in step.
 */
#include "transfer/zmodem.h"

#include <algorithm>

#include "transfer/crc.h"

namespace quaylink::modem {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kZmodem = "ZMODEM";
// The wait for an answer before a request is made again.
constexpr int kAnswerWaitMs = 10000;
// The wait for the trailing bytes of a hex header.
constexpr int kTrailWaitMs = 100;
// Bytes that make no header before the hunt gives up and asks again.
constexpr int kGarbageLimit = 32768;
// Bytes of subpackets gathered into one write while streaming.
constexpr size_t kZmodemWrite = 8192;
// A receiver asking for the same position this often in a row ends the file.
constexpr int kRepeatLimit = 20;

// Matches 0x11, 0x13, 0x91 and 0x93. AppendEscaped never lets these out bare, so a bare one met by
// ReadDecoded is taken for flow control and dropped.
bool IsFlowByte(uint8_t c) {
  return c == kXon || c == kXoff || c == (kXon | 0x80) || c == (kXoff | 0x80);
}

// Takes both cases, although AppendHex writes lower case only. Anything else gives -1, which
// ReadHexHeader turns into a bad header.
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

// The check covers the data and then the end byte, before any escaping, so a changed end byte
// fails just as changed data do. With `count` 0 it covers the end byte alone.
uint32_t Crc32Of(const uint8_t* bytes, size_t count, uint8_t end) {
  return ~UpdateCrc32(UpdateCrc32(kCrc32Start, bytes, count), end);
}

// Starts at 0 and is not inverted at the end, unlike Crc32Of.
uint16_t Crc16Of(const uint8_t* bytes, size_t count, uint8_t end) {
  return UpdateCrc16(UpdateCrc16(0, bytes, count), end);
}

const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

}  // namespace

// --- Encoder.

std::string ZEncoder::HexHeader(const ZHeader& header) {
  // The literal is in two pieces because "\x18B" would be read as one hex escape that swallows the
  // B.
  std::string out =
      "**\x18"
      "B";
  uint8_t raw[5] = {header.type, header.p[0], header.p[1], header.p[2], header.p[3]};
  for (uint8_t byte : raw) AppendHex(&out, byte);
  uint16_t crc = UpdateCrc16(0, raw, sizeof raw);
  AppendHex(&out, static_cast<uint8_t>(crc >> 8));
  AppendHex(&out, static_cast<uint8_t>(crc));
  out += "\r\x8a";
  // ReadHexHeader relies on the same rule when it decides how many trailing bytes to take, so the
  // two must change together.
  if (header.type != kZack && header.type != kZfin) out.push_back(static_cast<char>(kXon));
  return out;
}

// Writes the byte as it is, or as ZDLE and the byte with bit 0x40 flipped: ZDLE itself, 0x18, goes
// out as 0x18 0x58. `last_` holds the last byte written, after any flip, because the CR rule
// depends on what stands before it.
void ZEncoder::AppendEscaped(std::string* out, uint8_t byte) {
  bool escape = false;
  switch (byte) {
    case kZdle:
    case kZdle | 0x80:
    case 0x10:
    case 0x90:
    case kXon:
    case kXon | 0x80:
    case kXoff:
    case kXoff | 0x80:
      escape = true;
      break;
    case '\r':
    case '\r' | 0x80:
      // "@" CR is how a Telenet network escapes to its command mode.
      escape = escape_all_ || (last_ & 0x7F) == '@';
      break;
    default:
      // With `escape_all_` set, control bytes are escaped with or without the high bit: 0x01 goes
      // as ZDLE 0x41 and 0x81 as ZDLE 0xC1, while 0x21 has bit 0x20 set and passes.
      escape = escape_all_ && (byte & 0x60) == 0;
      break;
  }
  if (escape) {
    out->push_back(static_cast<char>(kZdle));
    byte ^= 0x40;
  }
  out->push_back(static_cast<char>(byte));
  last_ = byte;
}

std::string ZEncoder::BinaryHeader(const ZHeader& header, bool crc32) {
  std::string out;
  // The pad, the ZDLE and the frame kind go out raw, since ReadHeader looks for them before any
  // unescaping starts.
  out.push_back(static_cast<char>(kZpad));
  out.push_back(static_cast<char>(kZdle));
  out.push_back(static_cast<char>(crc32 ? kZbin32 : kZbin));
  uint8_t raw[5] = {header.type, header.p[0], header.p[1], header.p[2], header.p[3]};
  for (uint8_t byte : raw) AppendEscaped(&out, byte);
  if (crc32) {
    uint32_t crc = ~UpdateCrc32(kCrc32Start, raw, sizeof raw);
    // Lowest byte first, whereas the CRC-16 below goes highest first: 0x12345678 leaves as 78 56
    // 34 12, but 0x1234 as 12 34. ReadBinaryHeader joins them in the same orders.
    for (int i = 0; i < 4; ++i) AppendEscaped(&out, static_cast<uint8_t>(crc >> (8 * i)));
  } else {
    uint16_t crc = UpdateCrc16(0, raw, sizeof raw);
    AppendEscaped(&out, static_cast<uint8_t>(crc >> 8));
    AppendEscaped(&out, static_cast<uint8_t>(crc));
  }
  return out;
}

void ZEncoder::AppendSubpacket(std::string* out, const uint8_t* data, size_t count, uint8_t end,
                               bool crc32) {
  // Room for one escape in eight bytes, plus the end mark and CRC. It only saves reallocations;
  // data with more escapes still fit, as the string grows.
  out->reserve(out->size() + count + count / 8 + 16);
  for (size_t i = 0; i < count; ++i) AppendEscaped(out, data[i]);
  // The end byte must follow its ZDLE unflipped, for that is how ReadDecoded tells it from data.
  // It bypasses AppendEscaped, so `last_` is set by hand.
  out->push_back(static_cast<char>(kZdle));
  out->push_back(static_cast<char>(end));
  last_ = end;
  if (crc32) {
    uint32_t crc = Crc32Of(data, count, end);
    for (int i = 0; i < 4; ++i) AppendEscaped(out, static_cast<uint8_t>(crc >> (8 * i)));
  } else {
    uint16_t crc = Crc16Of(data, count, end);
    AppendEscaped(out, static_cast<uint8_t>(crc >> 8));
    AppendEscaped(out, static_cast<uint8_t>(crc));
  }
  // This XON lies outside the CRC; ReadHeader passes over it while it hunts for the next header.
  if (end == kZcrcw) out->push_back(static_cast<char>(kXon));
}

// --- Decoder.

ZDecoder::Byte ZDecoder::ReadDecoded(int timeout_ms, uint8_t* value) {
  // The first loop returns a plain byte or finds a ZDLE, and the second settles what that ZDLE
  // means. `timeout_ms` applies to each byte read, not to the whole value.
  for (;;) {
    std::optional<uint8_t> got = line_.Read(timeout_ms);
    if (!got) return Byte::kTimeout;
    if (*got == kZdle) break;
    if (IsFlowByte(*got)) continue;
    *value = *got;
    return Byte::kData;
  }
  // The ZDLE just seen may be the first of a cancel: five in a row end the transfer, and flow
  // bytes between them do not break the run. Two to four followed by something else are damage,
  // since a ZDLE in the data arrives as 0x18 0x58 and never doubled.
  int cans = 1;
  for (;;) {
    std::optional<uint8_t> got = line_.Read(timeout_ms);
    if (!got) return Byte::kTimeout;
    uint8_t c = *got;
    if (c == kZdle) {
      if (++cans >= 5) return Byte::kCancelled;
      continue;
    }
    if (IsFlowByte(c)) continue;
    if (cans > 1) return Byte::kBad;
    switch (c) {
      case kZcrce:
      case kZcrcg:
      case kZcrcq:
      case kZcrcw:
        *value = c;
        return Byte::kEnd;
      // AppendEscaped never writes 'l' or 'm', but the protocol has them for 0x7F and 0xFF, and
      // other senders may use them.
      case 'l':
        *value = 0x7F;
        return Byte::kData;
      case 'm':
        *value = 0xFF;
        return Byte::kData;
      default:
        break;
    }
    // Only 0x40 to 0x5F and 0xC0 to 0xDF can be flipped control bytes: 0x58 gives back 0x18, and
    // 0xD1 gives 0x91. Anything else after a ZDLE is damage.
    if ((c & 0x60) != 0x40) return Byte::kBad;
    *value = c ^ 0x40;
    return Byte::kData;
  }
}

// Hunts for a pad, a ZDLE and a frame kind, then hands over to the reader for that kind. What it
// passes over includes the data still on their way after an error: ReceiveData sends a ZRPOS and
// calls this until a new header turns up.
ZRead ZDecoder::ReadHeader(int timeout_ms, ZHeader* header) {
  int garbage = 0;
  int cans = 0;
  bool after_pad = false;
  for (;;) {
    std::optional<uint8_t> got = line_.Read(timeout_ms);
    if (!got) return ZRead::kTimeout;
    uint8_t c = *got;
    if (c == kZdle) {
      if (++cans >= 5) return ZRead::kCancelled;
    } else {
      cans = 0;
    }
    if (c == kZpad || c == (kZpad | 0x80)) {
      after_pad = true;
      continue;
    }
    if (c == kZdle && after_pad) {
      std::optional<uint8_t> kind = line_.Read(timeout_ms);
      if (!kind) return ZRead::kTimeout;
      // After a pad the ZDLE is read together with the byte behind it, so a second ZDLE must be
      // counted here, or a cancel that follows a "*" would come up short.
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
    // Bounds the hunt on a line that never falls silent, where no time-out would come. Pads are
    // not counted.
    if (++garbage >= kGarbageLimit) {
      line_.CountGarbage(1000);
      return ZRead::kBad;
    }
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
      // Headers and CRCs have a fixed length, so an end mark among their bytes can only be damage.
      case Byte::kEnd:
      case Byte::kBad:
        return ZRead::kBad;
    }
  }
  return ZRead::kOk;
}

ZRead ZDecoder::ReadBinaryHeader(int timeout_ms, bool crc32, ZHeader* header) {
  uint8_t raw[9];
  // The type and four position or flag bytes, then four or two bytes of CRC, all counted after
  // unescaping.
  size_t count = crc32 ? 9 : 7;
  ZRead raw_read = ReadDecodedBytes(timeout_ms, raw, count);
  if (raw_read != ZRead::kOk) return raw_read;
  if (crc32) {
    uint32_t crc = ~UpdateCrc32(kCrc32Start, raw, 5);
    uint32_t sent = static_cast<uint32_t>(raw[5]) | static_cast<uint32_t>(raw[6]) << 8 |
                    static_cast<uint32_t>(raw[7]) << 16 | static_cast<uint32_t>(raw[8]) << 24;
    if (crc != sent) return ZRead::kBad;
  } else {
    uint16_t crc = UpdateCrc16(0, raw, 5);
    if (crc != (raw[5] << 8 | raw[6])) return ZRead::kBad;
  }
  // `header` and `crc32_` change only once the CRC has matched. `crc32_` then tells ReadSubpacket
  // which check the subpackets behind this header carry.
  header->type = raw[0];
  std::copy(raw + 1, raw + 5, header->p);
  crc32_ = crc32;
  return ZRead::kOk;
}

ZRead ZDecoder::ReadHexHeader(int timeout_ms, ZHeader* header) {
  // Hex digits need no escaping, so this reads the line directly and not through ReadDecoded. A
  // flow byte among the digits therefore makes the header bad.
  uint8_t raw[7];
  for (uint8_t& byte : raw) {
    int digits[2];
    for (int& digit : digits) {
      std::optional<uint8_t> got = line_.Read(timeout_ms);
      if (!got) return ZRead::kTimeout;
      digit = HexValue(*got);
      if (digit < 0) return ZRead::kBad;
    }
    byte = static_cast<uint8_t>(digits[0] << 4 | digits[1]);
  }
  if (UpdateCrc16(0, raw, 5) != (raw[5] << 8 | raw[6])) return ZRead::kBad;
  header->type = raw[0];
  std::copy(raw + 1, raw + 5, header->p);
  crc32_ = false;
  // CR and LF end it, and XON after any but ZACK and ZFIN: each taken here,
  // so that none is left for whoever reads the line next.
  int trail = (raw[0] == kZack || raw[0] == kZfin) ? 2 : 3;
  for (int i = 0; i < trail; ++i) {
    // The header has already passed its check, so a missing trailer is no error and gets only a
    // short wait. The mask below lets the 0x8A that HexHeader writes pass as LF.
    std::optional<uint8_t> got = line_.Read(kTrailWaitMs);
    if (!got) break;
    uint8_t c = *got & 0x7F;
    if (c != '\r' && c != '\n' && c != kXon) {
      line_.Unread(*got);
      break;
    }
  }
  return ZRead::kOk;
}

// Collects data up to an end mark and then reads the CRC behind it. `data` and `*end` are filled
// before the check, so callers may use them only on kOk. The size limit keeps a lost end mark from
// growing the string without bound.
ZRead ZDecoder::ReadSubpacket(int timeout_ms, std::string* data, uint8_t* end) {
  data->clear();
  for (;;) {
    uint8_t value = 0;
    switch (ReadDecoded(timeout_ms, &value)) {
      case Byte::kData:
        if (data->size() >= kZmodemMaxSubpacket) return ZRead::kBad;
        data->push_back(static_cast<char>(value));
        // This goes on to the next byte, while the `break` for kEnd only leaves the switch and so
        // reaches the CRC check.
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

namespace {

// --- Sender.

class ZSender {
 public:
  // `line_` must stay declared before `decoder_`: members are set up in the order of declaration,
  // and the decoder is built on the line.
  ZSender(ServerState& state, std::string_view word)
      : state_(state), line_(state), decoder_(line_), word_(word) {}

  void Run(const std::vector<SendItem>& files);

 private:
  // kDone and kSkipped let Run go on to the next file, and the others end the batch. kTimedOut
  // also makes Run send a cancel, as the receiver has not ended the transfer itself.
  enum class Outcome { kDone, kSkipped, kEndBatch, kCancelled, kTimedOut };

  bool Start();
  Outcome SendFile(const SendItem& item, size_t files_left, uint64_t bytes_left);
  Outcome SendData(uint64_t size, uint64_t* at);
  // An answer of the receiver while data go out; kDone when streaming goes
  // on from `*at` (changed by a ZRPOS: `*restart` set).
  Outcome TakeAnswer(const ZHeader& header, uint64_t* at, bool* restart);
  void Finish();
  void SendBinary(const ZHeader& header) { line_.Send(encoder_.BinaryHeader(header, crc32_)); }
  void SendHex(const ZHeader& header) { line_.Send(ZEncoder::HexHeader(header)); }
  bool FileCrc(uint32_t length, uint32_t* crc);

  ServerState& state_;
  ModemLine line_;
  ZDecoder decoder_;
  ZEncoder encoder_;
  std::string_view word_;
  bool crc32_ = false;
  // Bytes the receiver takes before it must answer; 0: no bound.
  uint64_t window_ = 0;
  // Starts at the highest position and not at 0, so that a first ZRPOS for 0 is not taken for a
  // repeat.
  uint32_t last_rpos_ = 0xFFFFFFFFu;
  int rpos_repeats_ = 0;
};

void ZSender::Run(const std::vector<SendItem>& files) {
  bool go_on = Start();
  std::vector<uint64_t> sizes;
  uint64_t bytes_left = 0;
  // Each file is opened once ahead of the offers to add up the sizes, since an offer also states
  // the bytes still to come. One that cannot be opened counts as 0, and SendFile logs it in its
  // turn.
  for (const SendItem& item : files) {
    std::unique_ptr<File> file = state_.platform.OpenForReading(item.path);
    uint64_t size = 0;
    if (!file || !file->Size(&size)) size = 0;
    sizes.push_back(size);
    bytes_left += size;
  }
  for (size_t i = 0; go_on && i < files.size(); ++i) {
    Outcome outcome = SendFile(files[i], files.size() - i, bytes_left);
    // Taken off whatever the outcome: files of 100 and 50 bytes are offered with 150 and then 50
    // bytes left. `min` keeps the unsigned total from wrapping below zero.
    bytes_left -= std::min(bytes_left, sizes[i]);
    if (outcome == Outcome::kTimedOut) line_.SendCancel();
    go_on = outcome == Outcome::kDone || outcome == Outcome::kSkipped;
  }
  // ZFIN closes only a batch that ran to its end; after a cancel, a time-out or a receiver that
  // broke off, only the drain is left to do.
  if (go_on) Finish();
  line_.Drain();
}

bool ZSender::Start() {
  // The "rz" and CR act as a typed command, which starts the receiving program if a shell is
  // listening at the other end.
  line_.Send("rz\r" + ZEncoder::HexHeader(ZHeader::At(kZrqinit, 0)));
  for (;;) {
    ZHeader header;
    switch (decoder_.ReadHeader(kAnswerWaitMs, &header)) {
      case ZRead::kOk:
        break;
      case ZRead::kCancelled:
        return false;
      case ZRead::kTimeout:
      case ZRead::kBad:
        if (line_.IdleTooLong()) {
          line_.SendCancel();
          return false;
        }
        SendHex(ZHeader::At(kZrqinit, 0));
        continue;
    }
    line_.FrameSeen();
    switch (header.type) {
      case kZrinit: {
        uint8_t flags = header.p[3];
        crc32_ = (flags & kCanFc32) != 0;
        if (flags & kEscCtl) encoder_.EscapeAll();
        // Low byte first: p[0] of 0x00 and p[1] of 0x10 give a window of 4096.
        window_ = static_cast<uint64_t>(header.p[0]) | static_cast<uint64_t>(header.p[1]) << 8;
        // A receiver that cannot take data while it writes answers each
        // subpacket.
        if ((flags & (kCanFdx | kCanOvio)) != (kCanFdx | kCanOvio)) window_ = kZmodemBlock;
        return true;
      }
      case kZchallenge: {
        // The receiver wants its own number back, so the four bytes are returned as they came and
        // only the type changes.
        ZHeader answer = header;
        answer.type = kZack;
        SendHex(answer);
        continue;
      }
      case kZrqinit:
        continue;  // our own, echoed
      default:
        SendHex(ZHeader::At(kZrqinit, 0));
        continue;
    }
  }
}

// Computes the CRC-32 of the first `length` bytes, or of the whole file when `length` is 0, and
// stops early if the file is shorter. It moves the file position, which SendData sets again before
// it reads.
bool ZSender::FileCrc(uint32_t length, uint32_t* crc) {
  File& file = *state_.TransferFile;
  if (!file.Seek(0)) return false;
  uint32_t running = kCrc32Start;
  uint64_t left = length == 0 ? UINT64_MAX : length;
  uint8_t buffer[8192];
  while (left > 0) {
    size_t got = 0;
    if (!file.Read(buffer, static_cast<size_t>(std::min<uint64_t>(sizeof buffer, left)), &got)) {
      return false;
    }
    if (got == 0) break;
    running = UpdateCrc32(running, buffer, got);
    left -= got;
  }
  *crc = ~running;
  return true;
}

ZSender::Outcome ZSender::SendFile(const SendItem& item, size_t files_left, uint64_t bytes_left) {
  uint64_t size = 0;
  int64_t mtime = 0;
  // Positions in headers have 32 bits, so ZRPOS and ZEOF could not address a file of more than
  // 4294967295 bytes.
  if (!OpenToSend(state_, item, &size, &mtime) || size > UINT32_MAX) {
    state_.TransferFile.reset();
    LogFile(state_, word_, item.path, 0, "", "not found");
    return Outcome::kSkipped;
  }
  // The name, a NUL, the facts parted by spaces, and a NUL. Both counts at the end include this
  // file: the first of three is offered with 3 files left.
  std::string info = item.name;
  info.push_back('\0');
  info += FormatFileFacts(size, mtime) + " 0 0 " + std::to_string(files_left) + " " +
          std::to_string(bytes_left);
  info.push_back('\0');
  uint64_t at = 0;
  Outcome outcome = Outcome::kEndBatch;
  bool sent = false;
  // The outer loop makes the offer and the inner one reads the answers to it. `again` leaves the
  // inner loop for a new offer; `sent` ends both and means that the offer is settled, not that
  // data went out.
  while (!sent) {
    std::string frame = encoder_.BinaryHeader(ZHeader::Flags(kZfile, kZcbin), crc32_);
    encoder_.AppendSubpacket(&frame, Bytes(info), info.size(), kZcrcw, crc32_);
    line_.Send(frame);
    bool again = false;
    while (!again && !sent) {
      ZHeader header;
      ZRead got = decoder_.ReadHeader(kAnswerWaitMs, &header);
      if (got == ZRead::kCancelled) {
        outcome = Outcome::kCancelled;
        sent = true;
        break;
      }
      if (got != ZRead::kOk) {
        if (line_.IdleTooLong()) {
          outcome = Outcome::kTimedOut;
          sent = true;
        }
        again = true;
        break;
      }
      line_.FrameSeen();
      switch (header.type) {
        case kZrinit:
          // The receiver's answer to our ZRQINIT, late: the offer stands,
          // and a time-out makes it again.
          break;
        case kZnak:
          again = true;
          break;
        case kZrpos:
          // A receiver may ask for more than there is: 500 in a file of 300 bytes becomes 300, and
          // SendData then sends an empty subpacket and the ZEOF.
          at = std::min<uint64_t>(header.Position(), size);
          outcome = SendData(size, &at);
          sent = true;
          break;
        case kZskip:
          outcome = Outcome::kSkipped;
          sent = true;
          break;
        // A receiver may compare checksums before it decides on the offer, so this answers and
        // keeps waiting without offering again.
        case kZcrc: {
          uint32_t crc = 0;
          if (!FileCrc(header.Position(), &crc)) crc = 0;
          SendHex(ZHeader::At(kZcrc, crc));
          break;
        }
        case kZferr:
        case kZabort:
        case kZfin:
          outcome = Outcome::kEndBatch;
          sent = true;
          break;
        default:
          break;
      }
    }
  }
  state_.TransferFile.reset();
  switch (outcome) {
    case Outcome::kDone:
      LogFile(state_, word_, item.path, size, kZmodem, "complete");
      break;
    case Outcome::kSkipped:
      LogFile(state_, word_, item.path, at, kZmodem, "skipped by the receiver");
      break;
    default:
      LogFile(state_, word_, item.path, at, kZmodem, "partial");
      break;
  }
  return outcome;
}

ZSender::Outcome ZSender::TakeAnswer(const ZHeader& header, uint64_t* at, bool* restart) {
  switch (header.type) {
    case kZrpos: {
      uint32_t position = header.Position();
      // Counts repeats, not requests: the first request for a position gives 0, and the 21st in a
      // row reaches 20 and gives up. A request for any other position starts the count over, so a
      // poor line that still makes progress is not cut off.
      rpos_repeats_ = position == last_rpos_ ? rpos_repeats_ + 1 : 0;
      last_rpos_ = position;
      if (rpos_repeats_ >= kRepeatLimit) return Outcome::kTimedOut;
      *at = position;
      *restart = true;
      return Outcome::kDone;
    }
    case kZskip:
      return Outcome::kSkipped;
    case kZferr:
    case kZabort:
    case kZfin:
    case kZcan:
      return Outcome::kEndBatch;
    default:
      return Outcome::kDone;  // a ZACK, or a late ZRINIT: streaming goes on
  }
}

ZSender::Outcome ZSender::SendData(uint64_t size, uint64_t* at) {
  std::vector<uint8_t> block(kZmodemBlock);
  std::string out;
  for (;;) {
    // A new data frame from *at.
    if (*at > size) *at = size;
    // A ZRPOS may have moved `*at` either way, and FileCrc may have left the file elsewhere, so
    // each frame seeks afresh. The clamp above is needed because TakeAnswer stores the position as
    // it came.
    if (!state_.TransferFile->Seek(*at)) return Outcome::kEndBatch;
    out = encoder_.BinaryHeader(ZHeader::At(kZdata, static_cast<uint32_t>(*at)), crc32_);
    uint64_t acked = *at;
    bool restart = false;
    bool at_end = false;
    while (!restart && !at_end) {
      size_t count = 0;
      // A read may return less than was asked, so the block is filled in a loop. Getting 0 bytes
      // before `size` means that the file has become shorter.
      while (count < block.size() && *at + count < size) {
        size_t got = 0;
        size_t want =
            static_cast<size_t>(std::min<uint64_t>(block.size() - count, size - *at - count));
        if (!state_.TransferFile->Read(block.data() + count, want, &got)) return Outcome::kEndBatch;
        if (got == 0) break;
        count += got;
      }
      *at += count;
      // A short block ends the file even below `size`, and the ZEOF then names the length really
      // reached. An empty file passes here with `count` 0 and sends one empty subpacket.
      at_end = *at >= size || count < block.size();
      bool answer = window_ != 0 && *at - acked >= window_;
      // The end of the file outranks a full window, as the ZRINIT after the ZEOF confirms
      // everything. Otherwise ZCRCW asks for a ZACK and ZCRCG streams on: with a window of 4096
      // and `acked` at 8192, the subpacket that brings `*at` to 12288 gets ZCRCW.
      uint8_t end = at_end ? kZcrce : answer ? kZcrcw : kZcrcg;
      encoder_.AppendSubpacket(&out, block.data(), count, end, crc32_);
      // Subpackets go out a few at a time: each write waits for the line to
      // take it, and fewer writes keep the line full.
      if (end == kZcrcg && out.size() < kZmodemWrite) continue;
      line_.Send(out);
      out.clear();
      if (end == kZcrcw) {
        // Waits for the receiver's ZACK before the window goes on.
        for (;;) {
          ZHeader header;
          ZRead got = decoder_.ReadHeader(kAnswerWaitMs, &header);
          if (got == ZRead::kCancelled) return Outcome::kCancelled;
          if (got != ZRead::kOk) {
            if (line_.IdleTooLong()) return Outcome::kTimedOut;
            // Start again where the receiver last answered; it asks for
            // its own position if that is not where it stands.
            *at = acked;
            restart = true;
            break;
          }
          line_.FrameSeen();
          if (header.type == kZack) {
            acked = *at;
            break;
          }
          Outcome outcome = TakeAnswer(header, at, &restart);
          if (outcome != Outcome::kDone) return outcome;
          if (restart) break;
        }
        if (restart) continue;
        // ZCRCW closed the frame, so more data need a new ZDATA header. It waits in `out` and
        // leaves with the next subpacket.
        out = encoder_.BinaryHeader(ZHeader::At(kZdata, static_cast<uint32_t>(*at)), crc32_);
        continue;
      }
      if (at_end) break;
      // Anything the receiver says while the data stream: an XOFF holds
      // here until XON; a header is taken whole.
      std::optional<uint8_t> reply = line_.ReadReply(0);
      // Only a pad or a ZDLE can open a header or a cancel, so any other byte is dropped. The one
      // found goes back so that ReadHeader sees the sequence from its start.
      if (reply && (*reply == kZpad || *reply == kZdle)) {
        line_.Unread(*reply);
        ZHeader header;
        ZRead got = decoder_.ReadHeader(kAnswerWaitMs, &header);
        if (got == ZRead::kCancelled) return Outcome::kCancelled;
        if (got == ZRead::kOk) {
          line_.FrameSeen();
          Outcome outcome = TakeAnswer(header, at, &restart);
          if (outcome != Outcome::kDone) return outcome;
        } else {
          // A garbled answer is most likely a ZRPOS: a new frame from here
          // lets the receiver ask again for where it stands.
          restart = true;
        }
      }
    }
    if (restart) continue;
    // End of file: the receiver answers ZRINIT when it has everything.
    SendBinary(ZHeader::At(kZeof, static_cast<uint32_t>(*at)));
    // A time-out repeats the ZEOF, and a late ZACK is passed over. A ZRPOS here means that the
    // receiver lacks part of the file: `moved` leaves this loop, and the outer one opens a new
    // frame there.
    for (;;) {
      ZHeader header;
      ZRead got = decoder_.ReadHeader(kAnswerWaitMs, &header);
      if (got == ZRead::kCancelled) return Outcome::kCancelled;
      if (got != ZRead::kOk) {
        if (line_.IdleTooLong()) return Outcome::kTimedOut;
        SendBinary(ZHeader::At(kZeof, static_cast<uint32_t>(*at)));
        continue;
      }
      line_.FrameSeen();
      if (header.type == kZrinit) return Outcome::kDone;
      if (header.type == kZack) continue;
      bool moved = false;
      Outcome outcome = TakeAnswer(header, at, &moved);
      if (outcome != Outcome::kDone) return outcome;
      if (moved) break;
    }
  }
}

void ZSender::Finish() {
  // A try is used up by silence or a bad header; other headers are read past while waiting for the
  // ZFIN. The files are settled by now, so running out of tries is not reported.
  for (int tries = 0; tries < 3; ++tries) {
    SendHex(ZHeader::At(kZfin, 0));
    for (;;) {
      ZHeader header;
      ZRead got = decoder_.ReadHeader(kAnswerWaitMs / 2, &header);
      if (got == ZRead::kCancelled) return;
      if (got != ZRead::kOk) break;
      if (header.type == kZfin) {
        line_.Send("OO");
        return;
      }
    }
  }
}

// --- Receiver.

class ZReceiver {
 public:
  ZReceiver(ServerState& state, std::string_view word)
      : state_(state), line_(state), decoder_(line_), word_(word) {}

  void Run();

 private:
  // kNext covers a file that was kept, skipped or refused alike, since Run answers each with
  // ZRINIT and waits for the next offer.
  enum class Outcome { kNext, kEnd, kCancelled };

  void SendHex(const ZHeader& header) { line_.Send(ZEncoder::HexHeader(header)); }
  // A sender such as ZSender holds to one block per answer unless both kCanFdx and kCanOvio are
  // set, so dropping either would slow the transfer.
  void SendInit() { SendHex(ZHeader::Flags(kZrinit, kCanFdx | kCanOvio | kCanFc32)); }
  Outcome ReceiveFile(const ZHeader& header, const std::string& info);
  Outcome ReceiveData(const std::string& name, int64_t mtime, uint64_t* position);
  void EndSession();
  // Closes the file received so far as partial.
  void KeepPartial(const std::string& name, uint64_t bytes, std::string_view why);

  ServerState& state_;
  ModemLine line_;
  ZDecoder decoder_;
  std::string_view word_;
};

void ZReceiver::Run() {
  SendInit();
  for (;;) {
    ZHeader header;
    switch (decoder_.ReadHeader(kAnswerWaitMs, &header)) {
      case ZRead::kOk:
        break;
      case ZRead::kCancelled:
        line_.Drain();
        return;
      case ZRead::kTimeout:
      case ZRead::kBad:
        if (line_.IdleTooLong()) {
          line_.SendCancel();
          line_.Drain();
          return;
        }
        SendInit();
        continue;
    }
    line_.FrameSeen();
    std::string data;
    uint8_t end = 0;
    switch (header.type) {
      case kZsinit:
      case kZcommand: {
        // The subpacket is read even though its contents go unused, or its bytes would be left for
        // ReadHeader to hunt through.
        ZRead got = decoder_.ReadSubpacket(kAnswerWaitMs, &data, &end);
        if (got == ZRead::kCancelled) {
          line_.Drain();
          return;
        }
        if (got != ZRead::kOk) {
          SendHex(ZHeader::At(kZnak, 0));
        } else if (header.type == kZsinit) {
          SendHex(ZHeader::At(kZack, 1));
        } else {
          // Commands from the line are never run: reported as failed.
          SendHex(ZHeader::At(kZcompl, 1));
        }
        continue;
      }
      case kZfile: {
        ZRead got = decoder_.ReadSubpacket(kAnswerWaitMs, &data, &end);
        if (got == ZRead::kCancelled) {
          line_.Drain();
          return;
        }
        if (got != ZRead::kOk) {
          // ZNAK makes the sender repeat its offer, as ZSender::SendFile does.
          SendHex(ZHeader::At(kZnak, 0));
          continue;
        }
        Outcome outcome = ReceiveFile(header, data);
        if (outcome == Outcome::kCancelled) {
          line_.Drain();
          return;
        }
        if (outcome == Outcome::kEnd) {
          EndSession();
          return;
        }
        // The ZRINIT tells the sender that the file is settled; SendData waits for it after its
        // ZEOF.
        SendInit();
        continue;
      }
      case kZfin:
        EndSession();
        return;
      case kZfreecnt:
        // The largest count the header can hold; the real free space is not looked up.
        SendHex(ZHeader::At(kZack, 0xFFFFFFFFu));
        continue;
      default:
        // This also answers a ZEOF that is repeated because the ZRINIT after a finished file was
        // lost: another ZRINIT lets the sender move on.
        SendInit();
        continue;
    }
  }
}

void ZReceiver::EndSession() {
  SendHex(ZHeader::At(kZfin, 0));
  // The sender's "over and out".
  for (int i = 0; i < 2; ++i) {
    // A sender may leave these out, so a silent second ends the wait. Any other byte belongs to
    // whatever follows the transfer and is put back.
    std::optional<uint8_t> got = line_.Read(1000);
    if (!got) break;
    if (*got != 'O') {
      line_.Unread(*got);
      break;
    }
  }
  line_.Drain();
}

void ZReceiver::KeepPartial(const std::string& name, uint64_t bytes, std::string_view why) {
  CloseReceived(state_, name, 0, false);
  LogFile(state_, word_, name, bytes, kZmodem, why);
}

ZReceiver::Outcome ZReceiver::ReceiveFile(const ZHeader& header, const std::string& info) {
  // "a.txt", a NUL and "120" give the name "a.txt" and the facts "120". Without a NUL the whole
  // text is the name, and the facts are parsed from an empty view.
  size_t nul = info.find('\0');
  std::string sent = info.substr(0, nul);
  FileFacts facts = ParseFileFacts(
      nul == std::string::npos ? std::string_view() : std::string_view(info).substr(nul + 1));
  std::string name = ReceivedName(sent);
  if (name.empty()) {
    LogFile(state_, word_, sent, 0, kZmodem, "refused (the name)");
    SendHex(ZHeader::At(kZskip, 0));
    return Outcome::kNext;
  }
  // The flag bytes count down from the end of the header: the first is p[3], and the second is
  // p[2].
  uint8_t conversion = header.p[3];
  uint8_t management = header.p[2];
  if ((management & kZmskNoLoc) != 0 && !state_.platform.IdentityOf(name).known) {
    LogFile(state_, word_, name, 0, kZmodem, "skipped (no such file here)");
    SendHex(ZHeader::At(kZskip, 0));
    return Outcome::kNext;
  }
  // A request to resume outranks the management flags, and whatever is neither resume nor protect
  // replaces the file.
  Arrival arrival = conversion == kZcresum              ? Arrival::kResume
                    : (management & kZmMask) == kZmprot ? Arrival::kProtect
                                                        : Arrival::kReplace;
  uint64_t have = 0;
  bool exists = false;
  if (!OpenToReceive(state_, name, arrival, facts.length_known ? facts.length : 0, &have,
                     &exists)) {
    bool complete = arrival == Arrival::kResume;
    LogFile(state_, word_, name, 0, kZmodem,
            exists || complete ? "skipped (the file is there)" : "refused (cannot be created)");
    SendHex(ZHeader::At(kZskip, 0));
    return Outcome::kNext;
  }
  uint64_t position = have;
  // ReceiveData advances `position` through its address, so `keep` has the current count at hand.
  // It must be declared after `position`, so that it is destroyed first.
  KeepOnCutOff keep(state_, word_, name, &position, kZmodem);
  return ReceiveData(name, facts.mtime, &position);
}

ZReceiver::Outcome ZReceiver::ReceiveData(const std::string& name, int64_t mtime,
                                          uint64_t* position) {
  // `at` advances only over bytes that passed their CRC and were written, which makes it the
  // position to ask for after any trouble.
  uint64_t& at = *position;
  SendHex(ZHeader::At(kZrpos, static_cast<uint32_t>(at)));
  std::string data;
  for (;;) {
    ZHeader header;
    ZRead got = decoder_.ReadHeader(kAnswerWaitMs, &header);
    if (got == ZRead::kCancelled) {
      KeepPartial(name, at, "partial (cancelled)");
      return Outcome::kCancelled;
    }
    if (got != ZRead::kOk) {
      if (line_.IdleTooLong()) {
        line_.SendCancel();
        KeepPartial(name, at, "partial (no answer)");
        return Outcome::kCancelled;
      }
      SendHex(ZHeader::At(kZrpos, static_cast<uint32_t>(at)));
      continue;
    }
    line_.FrameSeen();
    switch (header.type) {
      case kZdata:
        break;
      case kZeof:
        // A ZEOF holds only if it names exactly the bytes stored; otherwise data were lost, and
        // ZRPOS asks for the rest.
        if (header.Position() == static_cast<uint32_t>(at)) {
          LogFile(state_, word_, name, at, kZmodem,
                  CloseReceived(state_, name, mtime, true) ? "complete" : kCloseFailed);
          return Outcome::kNext;
        }
        SendHex(ZHeader::At(kZrpos, static_cast<uint32_t>(at)));
        continue;
      case kZfile: {
        // The offer again, made before our ZRPOS reached the sender: that
        // ZRPOS answers it, and a second one would stop the data the
        // sender has started. A time-out asks again.
        uint8_t end = 0;
        ZRead offer = decoder_.ReadSubpacket(kAnswerWaitMs, &data, &end);
        if (offer == ZRead::kCancelled) {
          KeepPartial(name, at, "partial (cancelled)");
          return Outcome::kCancelled;
        }
        continue;
      }
      case kZfin:
        KeepPartial(name, at, "partial (the sender ended)");
        return Outcome::kEnd;
      default:
        continue;
    }
    // Frames sent before a ZRPOS took effect may still arrive, and writing them would put data in
    // the wrong place. The next ReadHeader passes over their subpackets.
    if (header.Position() != static_cast<uint32_t>(at)) {
      SendHex(ZHeader::At(kZrpos, static_cast<uint32_t>(at)));
      continue;
    }
    for (;;) {
      uint8_t end = 0;
      ZRead packet = decoder_.ReadSubpacket(kAnswerWaitMs, &data, &end);
      if (packet == ZRead::kCancelled) {
        KeepPartial(name, at, "partial (cancelled)");
        return Outcome::kCancelled;
      }
      // Nothing of a bad subpacket is written: with `at` at 2048, a damaged block leads to ZRPOS
      // 2048, and the stream is skipped until a ZDATA header names 2048.
      if (packet != ZRead::kOk) {
        SendHex(ZHeader::At(kZrpos, static_cast<uint32_t>(at)));
        break;
      }
      line_.FrameSeen();
      size_t taken = 0;
      // A failed write may still have stored part of the data, so `taken` is added for the log. An
      // empty subpacket, as an empty file brings, needs no write.
      if (!data.empty() &&
          (!state_.TransferFile->Write(data.data(), data.size(), &taken) || taken != data.size())) {
        at += taken;
        KeepPartial(name, at, "partial (a write failed)");
        SendHex(ZHeader::At(kZskip, 0));
        return Outcome::kNext;
      }
      at += data.size();
      // The ZACK goes out only after the write. ZCRCQ wants an answer but keeps the frame open,
      // ZCRCE closes it without one, ZCRCW does both, and ZCRCG does neither.
      if (end == kZcrcw || end == kZcrcq) SendHex(ZHeader::At(kZack, static_cast<uint32_t>(at)));
      if (end == kZcrcw || end == kZcrce) break;
    }
  }
}

}  // namespace

// What the session remembers, such as the window and the escaping, lives in this temporary and
// ends with the call.
void ZmodemSend(ServerState& state, std::string_view word, const std::vector<SendItem>& files) {
  ZSender(state, word).Run(files);
}

void ZmodemReceive(ServerState& state, std::string_view word) {
  ZReceiver(state, word).Run();
}

}  // namespace quaylink::modem

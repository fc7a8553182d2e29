/*
 * Writes and reads the parameter strings two Kermits exchange before a transfer, and works out
 * what both can do. OwnOffer makes this side's fields, EncodeInit puts them on the wire, and
 * ParseInit reads the peer's, replacing missing or unusable values with defaults. Answer fits the
 * offer to a sender's choices, and Settle combines two sets of fields into a Session. The fields
 * are found by position, so EncodeInit and ParseInit must keep the same order.
 */
#include "kermit/init.h"

#include <algorithm>

namespace quaylink::kermit {

namespace {

// The bits of the first capability byte.
constexpr int kCapRecovery = 16;
constexpr int kCapAttributes = 8;
constexpr int kCapWindows = 4;
constexpr int kCapLong = 2;
// Set in a capability byte when another one follows it.
constexpr int kCapMore = 1;

constexpr int kOwnWindow = 31;

// The WHATAMI field: valid, and the file mode binary.
constexpr int kWhatamiValid = 32;
constexpr int kWhatamiBinary = 2;

// Leaves out 63 to 95, the characters that control bytes turn into behind the control prefix. 'Y'
// and 'N' fall in that gap, so neither can be taken for a prefix.
bool UsablePrefix(uint8_t byte) {
  return (byte >= 33 && byte <= 62) || (byte >= 96 && byte <= 126);
}

// The result can be negative when the byte is below space, so callers limit the range themselves.
int Field(std::string_view data, size_t at, int missing) {
  return at < data.size() ? UnChar(static_cast<uint8_t>(data[at])) : missing;
}

// The 8th-bit prefix both sides agree on; 0 for none.
uint8_t SettleQbin(uint8_t own, uint8_t theirs) {
  // '&' against 'Y' or '&' settles on '&'. Two sides that both say 'Y' are only willing, and
  // nobody asks, so the result is 0.
  if (UsablePrefix(own) && (theirs == 'Y' || theirs == own)) return own;
  if (UsablePrefix(theirs) && own == 'Y') return theirs;
  return 0;
}

}  // namespace

std::string EncodeInit(const InitFields& f) {
  std::string data;
  data.push_back(ToChar(std::clamp(f.maxl, 10, kMaxShortLen)));
  data.push_back(ToChar(f.time));
  data.push_back(ToChar(f.npad));
  data.push_back(static_cast<char>(Ctl(f.padc)));
  data.push_back(ToChar(f.eol));
  data.push_back(static_cast<char>(f.qctl));
  data.push_back(static_cast<char>(f.qbin));
  data.push_back(static_cast<char>('0' + f.chkt));
  data.push_back(static_cast<char>(f.rept));
  int capas = (f.recovery ? kCapRecovery : 0) | (f.attributes ? kCapAttributes : 0) |
              (f.windows ? kCapWindows : 0) | (f.long_packets ? kCapLong : 0);
  data.push_back(ToChar(capas));
  data.push_back(ToChar(f.windows ? f.window : 0));
  int maxlx = f.long_packets ? f.maxlx : 0;
  // Two base-95 digits, since one character carries only 0 to 94: 500 goes out as 5 and 25.
  data.push_back(ToChar(maxlx / 95));
  data.push_back(ToChar(maxlx % 95));
  return data;
}

InitFields ParseInit(std::string_view data) {
  InitFields f;
  auto byte = [&](size_t at, uint8_t missing) {
    return at < data.size() ? static_cast<uint8_t>(data[at]) : missing;
  };
  int maxl = Field(data, 0, 80);
  f.maxl = maxl < 10 || maxl > kMaxShortLen ? 80 : maxl;
  f.time = Field(data, 1, 5);
  f.npad = std::clamp(Field(data, 2, 0), 0, 94);
  f.padc = Ctl(byte(3, '@'));
  int eol = Field(data, 4, '\r');
  f.eol = eol > 0 && eol < 32 ? static_cast<uint8_t>(eol) : '\r';
  uint8_t qctl = byte(5, '#');
  f.qctl = UsablePrefix(qctl) ? qctl : '#';
  f.qbin = byte(6, 'N');
  uint8_t chkt = byte(7, '1');
  f.chkt = chkt >= '1' && chkt <= '3' ? chkt - '0' : 1;
  f.rept = byte(8, ' ');
  size_t at = 9;
  int first = -1;
  // Leaves at just past the last capability byte, however many there are, because the fields after
  // it are placed relative to that point. Only the first byte's bits are used.
  while (at < data.size()) {
    int capas = UnChar(static_cast<uint8_t>(data[at++]));
    if (first < 0) first = capas;
    if ((capas & kCapMore) == 0) break;
  }
  if (first > 0) {
    f.recovery = (first & kCapRecovery) != 0;
    f.attributes = (first & kCapAttributes) != 0;
    f.windows = (first & kCapWindows) != 0;
    f.long_packets = (first & kCapLong) != 0;
  }
  // A peer without windows may send 0 here, as EncodeInit does, which becomes 1.
  f.window = std::clamp(Field(data, at, 1), 1, kOwnWindow);
  int maxlx = Field(data, at + 1, 0) * 95 + Field(data, at + 2, 0);
  f.maxlx = maxlx > 0 ? maxlx : 500;
  // After the checkpoint fields (one and three bytes).
  f.whatami = std::max(Field(data, at + 7, 0), 0);
  return f;
}

bool AsksForText(const InitFields& fields) {
  // The valid bit has to be set, so a peer that sent nothing (0) is not taken to ask for text: 32
  // means text, 34 does not.
  return (fields.whatami & kWhatamiValid) != 0 && (fields.whatami & kWhatamiBinary) == 0;
}

InitFields OwnOffer(bool seven_bit) {
  InitFields f;
  f.maxl = kMaxShortLen;
  f.time = 10;
  // A 7-bit line has to ask for the prefix; an 8-bit line merely agrees if the peer asks.
  f.qbin = seven_bit ? '&' : 'Y';
  f.chkt = 3;
  f.rept = '~';
  f.long_packets = true;
  f.windows = true;
  f.attributes = true;
  f.recovery = true;
  f.window = kOwnWindow;
  f.maxlx = static_cast<int>(kMaxLongPacket);
  return f;
}

InitFields Answer(const InitFields& own, const InitFields& theirs) {
  InitFields f = own;
  // Settle accepts a check type or repeat prefix only when both sides name the same one, so the
  // sender's values are repeated here.
  f.chkt = theirs.chkt;
  f.rept = UsablePrefix(theirs.rept) && theirs.rept != theirs.qctl ? theirs.rept : ' ';
  if (own.qbin == 'Y' && UsablePrefix(theirs.qbin)) f.qbin = theirs.qbin;
  return f;
}

Session Settle(const InitFields& own, const InitFields& theirs, bool seven_bit) {
  Session s;
  s.framing.npad = theirs.npad;
  s.framing.padc = theirs.padc;
  s.framing.eol = theirs.eol;
  // With differing check types both sides fall back to type 1.
  s.check = own.chkt == theirs.chkt ? own.chkt : 1;
  s.timeout_ms = std::clamp(theirs.time, 1, 60) * 1000;
  bool long_packets = own.long_packets && theirs.long_packets;
  int longest =
      long_packets ? std::min(theirs.maxlx, static_cast<int>(kMaxLongPacket)) : theirs.maxl;
  // LEN counts the sequence number, the type and the check with the data;
  // a long packet's header takes three more.
  int room = longest - 2 - s.check - (long_packets ? 3 : 0);
  // A short packet of 94 with a 3-byte check leaves 94 - 2 - 3 = 89; a long one of 500 leaves 492.
  // The floor of 10 stays above the 5 bytes Encode needs to make progress.
  s.send_room = static_cast<size_t>(std::max(room, 10));
  s.window = own.windows && theirs.windows ? std::min(own.window, theirs.window) : 1;
  s.attributes = own.attributes && theirs.attributes;
  s.recovery = own.recovery && theirs.recovery;
  uint8_t qbin = SettleQbin(own.qbin, theirs.qbin);
  uint8_t rept = own.rept == theirs.rept && UsablePrefix(own.rept) ? own.rept : 0;
  // Each side encodes with its own control prefix, so the two directions may differ in it, while
  // the 8th-bit and repeat prefixes are shared.
  s.out = Prefixing{own.qctl, qbin, rept, seven_bit};
  s.in = Prefixing{theirs.qctl, qbin, rept, false};
  return s;
}

}  // namespace quaylink::kermit

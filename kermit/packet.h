// Kermit packets on the wire: the mark, the length (short, or blank with the
// extended length and its header check for long packets), the sequence
// number, the type, the data and the block check (1: a 6-bit sum, 2: a
// 12-bit sum, 3: CRC-16 with the reflected CCITT polynomial), then the
// peer's end-of-line byte.
//
// The codec works on whole buffers: a packet is made in one string that
// goes out in one write, and the parser takes bytes as the port holds them.
#ifndef QUAYLINK_KERMIT_PACKET_H_
#define QUAYLINK_KERMIT_PACKET_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quaylink::kermit {

inline constexpr uint8_t kMark = 0x01;
// The longest data field a packet of this side carries or accepts.
inline constexpr size_t kMaxLongPacket = 9024;
// The largest LEN of a short packet.
inline constexpr int kMaxShortLen = 94;

constexpr char ToChar(int value) {
  return static_cast<char>(value + 32);
}
constexpr int UnChar(uint8_t byte) {
  return static_cast<int>(byte) - 32;
}
constexpr uint8_t Ctl(uint8_t byte) {
  return byte ^ 64;
}

struct Packet {
  char type = 0;
  int seq = 0;
  std::string data;
};

// CRC-16 of `bytes`, the reflected CCITT polynomial starting at 0 (the value
// of "123456789" is 0x2189).
uint16_t Crc16Kermit(const uint8_t* bytes, size_t count);

// The block check of `count` bytes (LEN through the last data byte) as
// sent: 1, 2 or 3 printable bytes for check types 1, 2 and 3.
std::string BlockCheck(int type, const uint8_t* bytes, size_t count);

// How this side frames what it sends: padding before the mark and the byte
// after the check, as the peer asked.
struct Framing {
  int npad = 0;
  uint8_t padc = 0;
  uint8_t eol = '\r';
};

// Appends the framed packet to `out`: short when it fits in a LEN of 94,
// long otherwise. `data` must already be encoded; its length is the caller's
// to keep within what the peer accepts.
void AppendPacket(std::string& out, const Framing& framing, int check, char type, int seq,
                  std::string_view data);

// Takes bytes one by one and reports each packet whose check holds. A mark
// inside a packet starts a new one; a packet whose length or check is wrong
// is reported bad (its content unusable, its sequence number unknown).
class PacketParser {
 public:
  enum class Result { kNone, kPacket, kBad };

  // The check type expected of what comes; Send-Init packets (S, I) and a
  // server's command packets (R, J, G, C, E) that fail it are tried with
  // the other types too, because they may come from a peer still at type 1.
  void set_check(int type) { check_ = type; }
  int check() const { return check_; }
  // The check type the last packet reported came with.
  int last_check() const { return last_check_; }
  // Bytes over 127 lose their 8th bit (a line with 7 data bits or parity).
  void set_seven_bit(bool on) { mask_ = on ? 0x7F : 0xFF; }
  // Inside a packet: after its mark, before its last byte.
  bool InPacket() const { return in_packet_; }
  void Reset() { in_packet_ = false; }

  Result Take(uint8_t byte, Packet* packet);

 private:
  Result Finish(Packet* packet);
  bool CheckHolds(int type, size_t header, Packet* packet);

  int check_ = 1;
  int last_check_ = 1;
  uint8_t mask_ = 0xFF;
  bool in_packet_ = false;
  size_t total_ = 0;   // bytes after the mark the packet has, once known
  size_t header_ = 0;  // bytes after the mark before the data
  std::string buffer_;
};

}  // namespace quaylink::kermit

#endif  // QUAYLINK_KERMIT_PACKET_H_

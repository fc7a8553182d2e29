#include "kermit/packet.h"

#include <array>

namespace quaylink::kermit {

namespace {

constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> table{};
  for (int i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0x8408)
                           : static_cast<uint16_t>(crc >> 1);
    }
    table[static_cast<size_t>(i)] = crc;
  }
  return table;
}
constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

unsigned Sum(const uint8_t* bytes, size_t count) {
  unsigned sum = 0;
  for (size_t i = 0; i < count; ++i) sum += bytes[i];
  return sum;
}

char SixBitCheck(unsigned sum) {
  return ToChar(static_cast<int>((sum + ((sum & 192) >> 6)) & 63));
}

const uint8_t* Bytes(const std::string& text, size_t from = 0) {
  return reinterpret_cast<const uint8_t*>(text.data()) + from;
}

}  // namespace

uint16_t Crc16Kermit(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; ++i) {
    crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ bytes[i]) & 0xFF]);
  }
  return crc;
}

std::string BlockCheck(int type, const uint8_t* bytes, size_t count) {
  if (type == 2) {
    unsigned sum = Sum(bytes, count) & 07777;
    return {ToChar(static_cast<int>(sum >> 6)), ToChar(static_cast<int>(sum & 077))};
  }
  if (type == 3) {
    uint16_t crc = Crc16Kermit(bytes, count);
    return {ToChar((crc >> 12) & 017), ToChar((crc >> 6) & 077), ToChar(crc & 077)};
  }
  return {SixBitCheck(Sum(bytes, count))};
}

void AppendPacket(std::string& out, const Framing& framing, int check, char type, int seq,
                  std::string_view data) {
  out.append(static_cast<size_t>(framing.npad), static_cast<char>(framing.padc));
  out.push_back(static_cast<char>(kMark));
  size_t start = out.size();
  size_t length = data.size() + static_cast<size_t>(check);
  if (length + 2 <= kMaxShortLen) {
    out.push_back(ToChar(static_cast<int>(length + 2)));
    out.push_back(ToChar(seq));
    out.push_back(type);
  } else {
    out.push_back(ToChar(0));
    out.push_back(ToChar(seq));
    out.push_back(type);
    out.push_back(ToChar(static_cast<int>(length / 95)));
    out.push_back(ToChar(static_cast<int>(length % 95)));
    out.push_back(SixBitCheck(Sum(Bytes(out, start), 5)));
  }
  out.append(data);
  out += BlockCheck(check, Bytes(out, start), out.size() - start);
  out.push_back(static_cast<char>(framing.eol));
}

PacketParser::Result PacketParser::Take(uint8_t byte, Packet* packet) {
  byte &= mask_;
  if (byte == kMark) {
    bool was_in = in_packet_;
    in_packet_ = true;
    buffer_.clear();
    total_ = 0;
    return was_in ? Result::kBad : Result::kNone;
  }
  if (!in_packet_) return Result::kNone;
  buffer_.push_back(static_cast<char>(byte));
  size_t have = buffer_.size();
  if (total_ == 0) {
    if (have == 1) {
      int len = UnChar(byte);
      if (len == 0) return Result::kNone;  // long: the header says more
      if (len < 3 || len > kMaxShortLen) {
        in_packet_ = false;
        return Result::kBad;
      }
      header_ = 3;
      total_ = 1 + static_cast<size_t>(len);
    } else if (have == 6) {
      int extended = UnChar(Bytes(buffer_)[3]) * 95 + UnChar(Bytes(buffer_)[4]);
      if (SixBitCheck(Sum(Bytes(buffer_), 5)) != buffer_[5] || extended < 1 ||
          static_cast<size_t>(extended) > kMaxLongPacket + 3) {
        in_packet_ = false;
        return Result::kBad;
      }
      header_ = 6;
      total_ = 6 + static_cast<size_t>(extended);
    }
    return Result::kNone;
  }
  if (have < total_) return Result::kNone;
  in_packet_ = false;
  return Finish(packet);
}

bool PacketParser::CheckHolds(int type, size_t header, Packet* packet) {
  size_t check_at = buffer_.size() - static_cast<size_t>(type);
  if (check_at < header) return false;
  if (BlockCheck(type, Bytes(buffer_), check_at) != std::string_view(buffer_).substr(check_at)) {
    return false;
  }
  packet->data.assign(buffer_, header, check_at - header);
  last_check_ = type;
  return true;
}

PacketParser::Result PacketParser::Finish(Packet* packet) {
  char type = buffer_[2];
  packet->seq = UnChar(Bytes(buffer_)[1]);
  packet->type = type;
  if (packet->seq < 0 || packet->seq > 63) return Result::kBad;
  bool init = type == 'S' || type == 'I';
  if (CheckHolds(init ? 1 : check_, header_, packet)) return Result::kPacket;
  if (init || type == 'R' || type == 'J' || type == 'G' || type == 'C' || type == 'E') {
    for (int other = 1; other <= 3; ++other) {
      if (other != check_ && CheckHolds(other, header_, packet)) return Result::kPacket;
    }
  }
  return Result::kBad;
}

}  // namespace quaylink::kermit

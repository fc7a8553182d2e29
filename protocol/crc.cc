#include "protocol/crc.h"

#include <array>

namespace quaylink::protocol {

namespace {

constexpr std::array<uint16_t, 256> MakeCrc16Table() {
  std::array<uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    table[i] = crc;
  }
  return table;
}

constexpr std::array<uint16_t, 256> kCrc16Table = MakeCrc16Table();
constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

}  // namespace

uint16_t UpdateCrc16(uint16_t crc, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc16Table[((crc >> 8) ^ bytes[i]) & 0xFF]);
  }
  return crc;
}

uint32_t UpdateCrc32(uint32_t running, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    running = (running >> 8) ^ kCrc32Table[(running ^ bytes[i]) & 0xFF];
  }
  return running;
}

uint16_t Crc16(std::string_view bytes) {
  return UpdateCrc16(0, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

uint32_t Crc32(std::string_view bytes) {
  return ~UpdateCrc32(kCrc32Start, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace quaylink::protocol

// Both checks by slicing: eight bytes at a time, each through a table of its
// own (the table for a byte followed by that many zero bytes), so that a
// byte costs a table look-up and no shift chain through the register.
#include "protocol/crc.h"

#include <array>

namespace quaylink::protocol {

namespace {

constexpr size_t kSlices = 8;

using Crc16Tables = std::array<std::array<uint16_t, 256>, kSlices>;
using Crc32Tables = std::array<std::array<uint32_t, 256>, kSlices>;

// tables[0] is the classic byte table; tables[k][i] is the register after
// byte i and k zero bytes.
constexpr Crc16Tables MakeCrc16Tables() {
  Crc16Tables tables{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t crc = static_cast<uint16_t>(i << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    tables[0][i] = crc;
  }
  for (size_t k = 1; k < kSlices; ++k) {
    for (unsigned i = 0; i < 256; ++i) {
      uint16_t prev = tables[k - 1][i];
      tables[k][i] = static_cast<uint16_t>((prev << 8) ^ tables[0][prev >> 8]);
    }
  }
  return tables;
}

constexpr Crc32Tables MakeCrc32Tables() {
  Crc32Tables tables{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    tables[0][i] = crc;
  }
  for (size_t k = 1; k < kSlices; ++k) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t prev = tables[k - 1][i];
      tables[k][i] = (prev >> 8) ^ tables[0][prev & 0xFF];
    }
  }
  return tables;
}

constexpr Crc16Tables kCrc16 = MakeCrc16Tables();
constexpr Crc32Tables kCrc32 = MakeCrc32Tables();

uint32_t LittleEndian32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

uint16_t UpdateCrc16(uint16_t crc, const uint8_t* bytes, size_t count) {
  // The register is 16 bits wide and shifts towards its high byte: the first
  // two bytes of a slice meet it, the other six enter a zero register.
  for (; count >= kSlices; bytes += kSlices, count -= kSlices) {
    unsigned x = crc ^ (static_cast<unsigned>(bytes[0]) << 8 | bytes[1]);
    crc = static_cast<uint16_t>(kCrc16[7][x >> 8] ^ kCrc16[6][x & 0xFF] ^ kCrc16[5][bytes[2]] ^
                                kCrc16[4][bytes[3]] ^ kCrc16[3][bytes[4]] ^ kCrc16[2][bytes[5]] ^
                                kCrc16[1][bytes[6]] ^ kCrc16[0][bytes[7]]);
  }
  for (size_t i = 0; i < count; ++i) {
    crc = static_cast<uint16_t>((crc << 8) ^ kCrc16[0][((crc >> 8) ^ bytes[i]) & 0xFF]);
  }
  return crc;
}

uint32_t UpdateCrc32(uint32_t running, const uint8_t* bytes, size_t count) {
  // Reflected: the register's low byte meets the first byte of a slice.
  for (; count >= kSlices; bytes += kSlices, count -= kSlices) {
    uint32_t low = running ^ LittleEndian32(bytes);
    uint32_t high = LittleEndian32(bytes + 4);
    running = kCrc32[7][low & 0xFF] ^ kCrc32[6][(low >> 8) & 0xFF] ^ kCrc32[5][(low >> 16) & 0xFF] ^
              kCrc32[4][low >> 24] ^ kCrc32[3][high & 0xFF] ^ kCrc32[2][(high >> 8) & 0xFF] ^
              kCrc32[1][(high >> 16) & 0xFF] ^ kCrc32[0][high >> 24];
  }
  for (size_t i = 0; i < count; ++i) {
    running = (running >> 8) ^ kCrc32[0][(running ^ bytes[i]) & 0xFF];
  }
  return running;
}

}  // namespace quaylink::protocol

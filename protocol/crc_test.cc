#include "protocol/crc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quaylink::protocol {
namespace {

// The published check values of both polynomials over "123456789", fed
// whole and in pieces, and the values of no bytes at all.
TEST(CrcTest, CheckValuesAndPiecewiseFeeding) {
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(UpdateCrc16(0, digits, sizeof digits), 0x31C3);
  EXPECT_EQ(~UpdateCrc32(kCrc32Start, digits, sizeof digits), 0xCBF43926u);
  EXPECT_EQ(UpdateCrc16(0, digits, 0), 0);
  EXPECT_EQ(~UpdateCrc32(kCrc32Start, digits, 0), 0u);
  uint16_t crc16 = UpdateCrc16(0, digits, 4);
  uint32_t crc32 = UpdateCrc32(kCrc32Start, digits, 4);
  for (size_t i = 4; i < sizeof digits; ++i) {
    crc16 = UpdateCrc16(crc16, digits[i]);
    crc32 = UpdateCrc32(crc32, digits[i]);
  }
  EXPECT_EQ(crc16, 0x31C3);
  EXPECT_EQ(~crc32, 0xCBF43926u);
}

// Bit by bit, as the polynomials define them.
uint16_t BitwiseCrc16(uint16_t crc, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    crc ^= static_cast<uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
  }
  return crc;
}

uint32_t BitwiseCrc32(uint32_t crc, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc;
}

// Eight bytes are taken at a time: every length and starting place around
// that step, from any running value, agrees with the definition.
TEST(CrcTest, EveryLengthAndAlignmentAgreesWithTheDefinition) {
  std::vector<uint8_t> bytes(100);
  uint32_t seed = 12345;
  for (uint8_t& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  for (size_t start = 0; start < 8; ++start) {
    for (size_t count = 0; start + count <= bytes.size(); ++count) {
      const uint8_t* p = bytes.data() + start;
      EXPECT_EQ(UpdateCrc16(0x1D0F, p, count), BitwiseCrc16(0x1D0F, p, count))
          << start << "+" << count;
      EXPECT_EQ(UpdateCrc32(0x12345678u, p, count), BitwiseCrc32(0x12345678u, p, count))
          << start << "+" << count;
    }
  }
}

}  // namespace
}  // namespace quaylink::protocol

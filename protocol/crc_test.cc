#include "protocol/crc.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace quaylink::protocol

#include "protocol/crc.h"

#include <gtest/gtest.h>

namespace quaylink::protocol {
namespace {

// The published check values of both polynomials over "123456789", and
// the running forms fed in pieces agreeing with the whole.
TEST(CrcTest, CheckValuesAndPiecewiseFeeding) {
  EXPECT_EQ(Crc16("123456789"), 0x31C3);
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc16(""), 0);
  EXPECT_EQ(Crc32(""), 0u);
  const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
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

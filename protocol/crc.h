// The two checks of the standard file-transfer protocols: CRC-16 (XMODEM's
// CCITT polynomial 0x1021, starting at 0, high byte sent first) and CRC-32
// (the Ethernet polynomial, reflected, starting at all ones and complemented
// at the end, low byte sent first).
#ifndef QUAYLINK_PROTOCOL_CRC_H_
#define QUAYLINK_PROTOCOL_CRC_H_

#include <cstddef>
#include <cstdint>

namespace quaylink::protocol {

// CRC-16 of `count` more bytes, continuing from `crc`.
uint16_t UpdateCrc16(uint16_t crc, const uint8_t* bytes, size_t count);
inline uint16_t UpdateCrc16(uint16_t crc, uint8_t byte) {
  return UpdateCrc16(crc, &byte, 1);
}

// CRC-32 kept in its running (not yet complemented) form: start with
// kCrc32Start, feed bytes, complement for the value sent.
inline constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;
uint32_t UpdateCrc32(uint32_t running, const uint8_t* bytes, size_t count);
inline uint32_t UpdateCrc32(uint32_t running, uint8_t byte) {
  return UpdateCrc32(running, &byte, 1);
}

}  // namespace quaylink::protocol

#endif  // QUAYLINK_PROTOCOL_CRC_H_

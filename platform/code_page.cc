/*
 * Changes case byte by byte: ranges whose two cases lie 32 apart are shifted, and the scattered
 * pairs go through a switch. The string overload applies the byte mapping in place, so the length
 * stays the same.
 */
#include "platform/code_page.h"

namespace quaylink {

uint8_t LowerCase1252(uint8_t byte) {
  if (byte >= 'A' && byte <= 'Z') return static_cast<uint8_t>(byte + 32);
  if (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7) return static_cast<uint8_t>(byte + 32);
  switch (byte) {
    case 0x8A:
      return 0x9A;
    case 0x8C:
      return 0x9C;
    case 0x8E:
      return 0x9E;
    case 0x9F:
      return 0xFF;
    default:
      return byte;
  }
}

uint8_t UpperCase1252(uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<uint8_t>(byte - 32);
  // 0xF7 is the division sign, not a letter. 0xFF stays out of the range because subtracting 32
  // would give 0xDF, another lower-case letter.
  if (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7) return static_cast<uint8_t>(byte - 32);
  switch (byte) {
    case 0x9A:
      return 0x8A;
    case 0x9C:
      return 0x8C;
    case 0x9E:
      return 0x8E;
    case 0xFF:
      return 0x9F;
    default:
      return byte;
  }
}

void LowerCase1252(std::string* text) {
  for (char& c : *text) c = static_cast<char>(LowerCase1252(static_cast<uint8_t>(c)));
}

}  // namespace quaylink

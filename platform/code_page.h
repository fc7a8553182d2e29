// Single-byte text in code page 1252, the PC's ANSI code page.
#ifndef QUAYLINK_PLATFORM_CODE_PAGE_H_
#define QUAYLINK_PLATFORM_CODE_PAGE_H_

#include <cstdint>
#include <string>

namespace quaylink {

// The lower-case form of one byte: A-Z, the Latin-1 capitals 0xC0-0xDE
// except 0xD7, and 0x8A, 0x8C, 0x8E, 0x9F; every other byte is itself.
uint8_t LowerCase1252(uint8_t byte);
// The upper-case form, the inverse mapping (0xFF to 0x9F, 0x9A to 0x8A, ...).
uint8_t UpperCase1252(uint8_t byte);

void LowerCase1252(std::string* text);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_CODE_PAGE_H_

// The data field's encoding: control bytes behind the control prefix (the
// byte XOR 64), bytes over 127 behind the 8th-bit prefix when that was
// agreed, runs of one byte as the repeat prefix and a count, and the
// prefixes themselves behind the control prefix.
//
// What gets the control prefix on the way out: on a line of 8 data bits the
// bytes a cautious Kermit prefixes (those a modem, a terminal server or a
// telnet hop may act on), on a 7-bit line every control byte. On the way
// in any byte but the mark is taken unprefixed.
#ifndef QUAYLINK_KERMIT_ENCODING_H_
#define QUAYLINK_KERMIT_ENCODING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quaylink::kermit {

struct Prefixing {
  uint8_t qctl = '#';
  uint8_t qbin = 0;  // 0: no 8th-bit prefixing
  uint8_t rept = 0;  // 0: no repeat counts
  bool every_control = false;
};

// True when `byte` goes out behind the control prefix.
bool NeedsControlPrefix(const Prefixing& prefixing, uint8_t byte);

// Encodes bytes from the front of `in` until the next one would take `out`
// past `room` bytes; appends to `out` and returns how many bytes of `in`
// it took (at least one when `room` allows 5 bytes).
size_t Encode(const Prefixing& prefixing, std::string_view in, size_t room, std::string& out);

// Decodes a data field; appends to `out`. False when the field ends inside
// a prefix sequence.
bool Decode(const Prefixing& prefixing, std::string_view in, std::string& out);

}  // namespace quaylink::kermit

#endif  // QUAYLINK_KERMIT_ENCODING_H_

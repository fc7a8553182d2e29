/*
 * Turns raw bytes into the printable-friendly form of a Kermit data field and back. Encode
 * measures runs, has EncodeByte build the form of one byte, and appends it only if it fits whole.
 * Decode peels the prefixes off in the order they were put on: repeat, 8th bit, control. Both
 * sides must therefore work with the same prefixes.
 */
#include "kermit/encoding.h"

#include <array>

#include "kermit/packet.h"

namespace quaylink::kermit {

namespace {

// The bytes a cautious Kermit prefixes on an 8-bit line: NUL, the mark,
// Ctrl-C, LF, CR, SO, SI, DLE, XON, XOFF, NAK, CAN, EM, SUB, the telnet and
// terminal-server escapes, and their 8-bit twins, and 255.
constexpr std::array<uint8_t, 32> kCautious = {
    0,  1,  3,   4,   10,  13,  14,  15,  16,  17,  19,  21,  24,  25,  26,  28,
    29, 30, 129, 131, 132, 138, 141, 144, 145, 147, 149, 154, 156, 157, 158, 255};

// Spreads the list into a table indexed by byte value at compile time, so the test for each byte
// is one lookup.
constexpr std::array<bool, 256> MakeCautiousTable() {
  std::array<bool, 256> table{};
  for (uint8_t byte : kCautious) table[byte] = true;
  return table;
}
constexpr std::array<bool, 256> kCautiousTable = MakeCautiousTable();

// One byte as it goes out; returns its length in `form`.
size_t EncodeByte(const Prefixing& p, uint8_t byte, char form[4]) {
  size_t n = 0;
  // The 8th bit goes first, so the control test below sees the 7-bit byte: 0x81 with '&' becomes
  // &, # and A. Three bytes is the longest form.
  if (p.qbin != 0 && (byte & 0x80) != 0) {
    form[n++] = static_cast<char>(p.qbin);
    byte &= 0x7F;
  }
  uint8_t low = byte & 0x7F;
  if (NeedsControlPrefix(p, byte)) {
    form[n++] = static_cast<char>(p.qctl);
    byte = Ctl(byte);
  } else if (low == p.qctl || (p.qbin != 0 && low == p.qbin) || (p.rept != 0 && low == p.rept)) {
    form[n++] = static_cast<char>(p.qctl);
  }
  form[n++] = static_cast<char>(byte);
  return n;
}

}  // namespace

bool NeedsControlPrefix(const Prefixing& p, uint8_t byte) {
  if (p.every_control) {
    uint8_t low = byte & 0x7F;
    return low < 32 || low == 127;
  }
  return kCautiousTable[byte];
}

size_t Encode(const Prefixing& p, std::string_view in, size_t room, std::string& out) {
  size_t taken = 0;
  size_t used = 0;
  char form[4];
  while (taken < in.size()) {
    uint8_t byte = static_cast<uint8_t>(in[taken]);
    size_t run = 1;
    if (p.rept != 0) {
      // A count must fit one printable character, and 94 + 32 is '~', the last of them.
      while (taken + run < in.size() && run < 94 && static_cast<uint8_t>(in[taken + run]) == byte) {
        ++run;
      }
    }
    size_t n = EncodeByte(p, byte, form);
    // A repeat costs two extra bytes. For a pair it pays only with a three-byte form: 5 bytes
    // instead of 6, while a two-byte form would take 4 either way.
    if (run >= 3 || (run == 2 && n > 2)) {
      if (used + n + 2 > room) break;
      out.push_back(static_cast<char>(p.rept));
      out.push_back(ToChar(static_cast<int>(run)));
      out.append(form, n);
      used += n + 2;
      taken += run;
      continue;
    }
    if (used + n > room) break;
    out.append(form, n);
    used += n;
    ++taken;
  }
  return taken;
}

bool Decode(const Prefixing& p, std::string_view in, std::string& out) {
  size_t i = 0;
  size_t size = in.size();
  while (i < size) {
    auto c = static_cast<uint8_t>(in[i++]);
    size_t count = 1;
    if (p.rept != 0 && c == p.rept) {
      if (i >= size) return false;
      int n = UnChar(static_cast<uint8_t>(in[i++]));
      // A count of zero or less yields no output, yet the byte it applies to is still consumed.
      count = n > 0 ? static_cast<size_t>(n) : 0;
      if (i >= size) return false;
      c = static_cast<uint8_t>(in[i++]);
    }
    uint8_t high = 0;
    if (p.qbin != 0 && c == p.qbin) {
      if (i >= size) return false;
      high = 0x80;
      c = static_cast<uint8_t>(in[i++]);
    }
    if (c == p.qctl) {
      if (i >= size) return false;
      c = static_cast<uint8_t>(in[i++]);
      uint8_t low = c & 0x7F;
      // Only '?' to '_' stand for control bytes. Anything else behind the control prefix, such as
      // a quoted '#', is itself.
      if (low >= 63 && low <= 95) c = Ctl(c);
    }
    out.append(count, static_cast<char>(c | high));
  }
  return true;
}

}  // namespace quaylink::kermit

// What the fault file system (tests/support/fault_fs/fault_fs.cc) holds, for
// it and for the tests that read through it.
#ifndef QUAYLINK_TESTS_SUPPORT_FAULT_FS_FAULT_FS_LAYOUT_H_
#define QUAYLINK_TESTS_SUPPORT_FAULT_FS_FAULT_FS_LAYOUT_H_

#include <cstdint>

namespace quaylink::testing {

// The file whose reads fail from kBadReadableBytes on.
inline constexpr char kBadFileName[] = "bad.bin";
inline constexpr uint64_t kBadSize = 1 << 20;
inline constexpr uint64_t kBadReadableBytes = 300000;

// A file of 1 TiB of "x", without a line end: read to its end, it keeps a
// reader busy for hours.
inline constexpr char kEndlessFileName[] = "endless.bin";
inline constexpr uint64_t kEndlessSize = uint64_t{1} << 40;

// The byte at `offset` of the bad file: text lines of 40 bytes, CR LF ended.
inline char FaultFsByte(uint64_t offset) {
  uint64_t in_line = offset % 40;
  if (in_line == 38) return '\r';
  if (in_line == 39) return '\n';
  return static_cast<char>('a' + offset % 26);
}

}  // namespace quaylink::testing

#endif  // QUAYLINK_TESTS_SUPPORT_FAULT_FS_FAULT_FS_LAYOUT_H_

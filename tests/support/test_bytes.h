// Test contents that catch a transfer's faults: every byte value once, and
// reproducible random bytes.
#ifndef QUAYLINK_TESTS_SUPPORT_TEST_BYTES_H_
#define QUAYLINK_TESTS_SUPPORT_TEST_BYTES_H_

#include <cstddef>
#include <random>
#include <string>

namespace quaylink::testing {

// The 256 byte values in order.
inline std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// `count` bytes from a generator seeded with `seed`: the same every run.
inline std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

}  // namespace quaylink::testing

#endif  // QUAYLINK_TESTS_SUPPORT_TEST_BYTES_H_

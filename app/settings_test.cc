/*
 * Pins down which texts ConvertInteger takes as a 32-bit integer: each table row pairs a text with
 * the value expected, or with nullopt where the conversion must fail.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

// Hexadecimal rows reach the full 32-bit pattern while decimal ones stop at the signed range:
// "$80000000" is INT32_MIN, but "2147483648" must fail. Leading zeros do not count as width, so
// "$000000000000ff" is still 255.
TEST(ConvertInteger, Table) {
  struct Case {
    const char* text;
    std::optional<int32_t> value;
  } cases[] = {
      {"3", 3},
      {"0x3", 3},
      {"$960", 2400},
      {"0x960", 2400},
      {"0X960", 2400},
      {"$ff", 255},
      {"+9600", 9600},
      {"-1", -1},
      {"$FFFFFFFF", -1},
      {"0xFFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$100000000", std::nullopt},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"   42", 42},
      {"0000000000000000000042", 42},
      {"$000000000000ff", 255},
      {"42 ", std::nullopt},
      {"\t42", std::nullopt},
      {"9600 baud", std::nullopt},
      {"fast", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"+", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},  // two characters only: no "$" replacement
      {"+$10", std::nullopt},
      {"-$10", std::nullopt},
      {"++1", std::nullopt},
      {" 0x10", std::nullopt},  // the "0x" rule looks at the first two characters only
      {"$ 10", std::nullopt},
  };
  for (const Case& c : cases) {
    // The quotes make leading and trailing blanks visible in a failure.
    EXPECT_EQ(ConvertInteger(c.text), c.value) << "text: '" << c.text << "'";
  }
}

}  // namespace
}  // namespace quaylink

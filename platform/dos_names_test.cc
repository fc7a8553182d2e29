/*
 * Runs WindowsRefusesName over one table of names, each with the expected verdict, so a further
 * name is covered by adding a row.
 */
#include "platform/dos_names.h"

#include <gtest/gtest.h>

#include <string>

namespace quaylink {
namespace {

// Names Windows reads as more than a name in its directory, and look-alikes
// that are plain names.
TEST(WindowsRefusesName, DevicesStreamsAndTrailingDotsAndBlanks) {
  // Several accepted names sit just outside a rule: "com0" and "com10" on either side of the unit
  // digits, "lpt\xb4" one byte past the superscripts, "con1" a device name with a digit too many.
  const struct {
    std::string name;
    bool refused;
  } cases[] = {
      {"con", true},
      {"CON", true},
      {"Con.txt", true},
      {"nul .txt", true},
      {"prn", true},
      {"aux.c", true},
      {"com1", true},
      {"COM9.log", true},
      {"lpt1", true},
      {"com\xb9", true},
      {"LPT\xb2.txt", true},
      {"com\xb3", true},
      {"conin$", true},
      {"CONOUT$.x", true},
      {"clock$", true},
      {"a.txt:s", true},
      {"a.txt::$DATA", true},
      {"c:x", true},
      {"a.txt.", true},
      {"a.txt ", true},
      {".", true},
      {"..", true},
      {"", true},
      {"a\x01", true},
      {"com0", false},
      {"com10", false},
      {"lpt\xb4", false},
      {"console", false},
      {"nul_file", false},
      {"xcon", false},
      {"con1", false},
      {".profile", false},
      {"a.b.c", false},
      {" lead", false},
      {"clock", false},
      {"\xe9t\xe9.txt", false},
  };
  for (const auto& c : cases) {
    // The name is printed on failure, to tell the rows apart.
    EXPECT_EQ(WindowsRefusesName(c.name), c.refused) << c.name;
  }
}

}  // namespace
}  // namespace quaylink

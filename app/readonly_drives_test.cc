/*
 * Checks the two free functions behind the read-only drives, telling a name's drive and reading a
 * setting's value, from tables of cases and without a platform or files. The expectations do not
 * stop the loop, so one wrong row does not hide the others.
 */
#include "app/readonly_drives.h"

#include <gtest/gtest.h>

#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

// Covers a name's own prefix, the current directory's letter, and 0 when neither gives one. Two
// leading separators depend on the rules: the DOS view puts such a name on the current drive, the
// Windows rules on no letter.
TEST(ReadOnlyDrivesTest, DriveOfEachName) {
  struct Case {
    const char* name;
    const char* current;
    NameRules rules;
    char drive;
  } cases[] = {
      {"d:x", "C:\\", NameRules::kDosView, 'D'},
      {"D:\\x", "C:\\", NameRules::kDosView, 'D'},
      {"d:", "C:\\", NameRules::kDosView, 'D'},
      {"\\x", "D:\\games", NameRules::kDosView, 'D'},
      {"/x", "D:\\", NameRules::kDosView, 'D'},
      {"x", "D:\\games", NameRules::kDosView, 'D'},
      {"..\\x", "c:\\games", NameRules::kDosView, 'C'},
      {"\\\\x", "D:\\", NameRules::kDosView, 'D'},  // one separator in the DOS view
      {"\\\\server\\share\\x", "C:\\", NameRules::kWindows, 0},
      {"//?/D:/x", "C:\\", NameRules::kWindows, 0},
      {"\\x", "C:\\", NameRules::kWindows, 'C'},
      {"\\??\\d:\\x", "C:\\", NameRules::kWindows, 0},  // the system's own path form
      {"x?", "C:\\", NameRules::kWindows, 0},
      {"x", "\\\\server\\share", NameRules::kWindows, 0},  // current directory on no letter
      {"1:x", "C:\\", NameRules::kDosView, 0},
      {"", "E:\\", NameRules::kDosView, 'E'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DriveOfName(c.name, c.current, c.rules), c.drive) << c.name << " in " << c.current;
  }
}

TEST(ReadOnlyDrivesTest, EachValueIsReadAsTheSafetySettingItIs) {
  struct Case {
    const char* value;
    bool read_only;
    const char* reading;
  } cases[] = {
      {"", false, "empty: writable"},
      {"0", false, "the number 0: writable"},
      {"0x0", false, "the number 0: writable"},
      {"1", true, "the number 1: read-only"},
      {"yes", true, "not a number: read-only (only empty or 0 leaves a drive writable)"},
      {"1 ; read-only", true, "not a number: read-only (only empty or 0 leaves a drive writable)"},
  };
  for (const Case& c : cases) {
    std::string reading;
    // The wording is checked with the result, so the two cannot drift apart: "0x0" must be
    // writable and also read as "the number 0".
    EXPECT_EQ(ReadOnlyValue(c.value, &reading), c.read_only) << c.value;
    EXPECT_EQ(reading, c.reading) << c.value;
  }
}

}  // namespace
}  // namespace quaylink

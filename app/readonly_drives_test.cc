#include "app/readonly_drives.h"

#include <gtest/gtest.h>

#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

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

#ifndef _WIN32
// The settings a drive pair gets, and which letters then refuse changes.
TEST(ReadOnlyDrivesTest, SettingsNameTheLettersAndAllCoversEvery) {
  struct Case {
    const char* settings;
    bool c_read_only;
    bool d_read_only;
    bool unknown_read_only;  // a path on no letter
  } cases[] = {
      {"", false, false, false},
      {"[Readonly]\nD=1\n", false, true, true},
      {"[readonly]\nd = 1\n", false, true, true},
      {"[Readonly]\nD=0\n", false, false, false},
      {"[Readonly]\nAll=1\n", true, true, true},
      {"[Readonly]\nAll=1\nC=0\n", true, true, true},
      // A safety setting fails closed: only empty and what reads as the
      // number 0 leave a drive writable.
      {"[Readonly]\nD=00\n", false, false, false},
      {"[Readonly]\nD=0x0\n", false, false, false},
      {"[Readonly]\nD=\n", false, false, false},
      {"[Readonly]\nD=yes\n", false, true, true},
      {"[Readonly]\nD=true\n", false, true, true},
      {"[Readonly]\nD=1 ; read-only\n", false, true, true},
      {"[Readonly]\nD=2\n", false, true, true},
      {"[Readonly]\nD=-1\n", false, true, true},
      {"[Readonly]\nD=0 ; writable\n", false, true, true},
      {"[Readonly]\nAll=on\n", true, true, true},
  };
  for (const Case& c : cases) {
    testing::TempDrive drive(c.settings);
    ReadOnlyDrives drives(drive.platform(), NameRules::kDosView);
    EXPECT_EQ(drives.IsReadOnly('c'), c.c_read_only) << c.settings;
    EXPECT_EQ(drives.IsReadOnly('D'), c.d_read_only) << c.settings;
    EXPECT_EQ(drives.IsReadOnly(0), c.unknown_read_only) << c.settings;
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
    EXPECT_EQ(ReadOnlyValue(c.value, &reading), c.read_only) << c.value;
    EXPECT_EQ(reading, c.reading) << c.value;
  }
}

// Each changing call on the read-only drive C: is refused and leaves the
// files as they were; reading goes on.
TEST(ReadOnlyDrivesTest, RefusesChangesOnTheDriveAndLetsReadsThrough) {
  testing::TempDrive drive("[Readonly]\nC=1\n");
  drive.dir().WriteFile("a.txt", "kept");
  ReadOnlyDrives drives(drive.platform(), NameRules::kDosView);
  EXPECT_FALSE(drives.DeleteFile("a.txt"));
  EXPECT_FALSE(drives.DeleteFile("c:\\a.txt"));
  EXPECT_FALSE(drives.MoveFile("a.txt", "b.txt"));
  EXPECT_EQ(drives.CreateForWriting("a.txt"), nullptr);
  EXPECT_EQ(drives.CreateForWriting("new.txt"), nullptr);
  EXPECT_EQ(drive.dir().ReadFile("a.txt"), "kept");
  EXPECT_FALSE(drive.dir().Exists("b.txt"));
  EXPECT_FALSE(drive.dir().Exists("new.txt"));
  EXPECT_NE(drives.OpenForReading("a.txt"), nullptr);
}
#endif

}  // namespace
}  // namespace quaylink

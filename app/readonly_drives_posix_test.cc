#include <gtest/gtest.h>

#include "app/readonly_drives.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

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

}  // namespace
}  // namespace quaylink

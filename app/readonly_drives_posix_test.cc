#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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
  EXPECT_EQ(drives.OpenForAppending("a.txt"), nullptr);
  EXPECT_FALSE(drives.SetLastWriteTime("a.txt", 0));
  EXPECT_EQ(drive.dir().ReadFile("a.txt"), "kept");
  EXPECT_FALSE(drive.dir().Exists("b.txt"));
  EXPECT_FALSE(drive.dir().Exists("new.txt"));
  EXPECT_NE(drives.OpenForReading("a.txt"), nullptr);
}

// A name on a writable letter that reaches a read-only drive's files, by a
// link into its root or through a drive whose root holds that root, is
// refused as that drive's own names are; the other drives stay writable.
TEST(ReadOnlyDrivesTest, LinksAndRootsInsideRootsDoNotLeadPastTheReadOnlyDrive) {
  testing::TempDir outside;
  outside.MakeDirectory("ro");
  outside.WriteFile("ro/keep.txt", "kept");
  // D: is read-only; E: is writable and its root holds D:'s.
  testing::TempDrive drive("D=" + outside.Path("ro") + "\nE=" + outside.path() +
                           "\n[Readonly]\nD=1\n");
  drive.dir().WriteFile("a.txt", "alpha");
  ASSERT_EQ(symlink(outside.Path("ro").c_str(), drive.dir().Path("dlink").c_str()), 0);
  ASSERT_EQ(symlink(outside.Path("ro/keep.txt").c_str(), drive.dir().Path("keep.txt").c_str()), 0);
  ReadOnlyDrives drives(drive.platform(), NameRules::kDosView);
  for (const char* name :
       {"dlink\\new.txt", "dlink\\keep.txt", "keep.txt", "e:\\ro\\new.txt", "e:\\ro\\keep.txt"}) {
    EXPECT_EQ(drives.CreateForWriting(name), nullptr) << name;
  }
  EXPECT_FALSE(drives.DeleteFile("dlink\\keep.txt"));
  EXPECT_FALSE(drives.DeleteFile("e:\\ro\\keep.txt"));
  EXPECT_FALSE(drives.MoveFile("dlink\\keep.txt", "c:\\moved.txt"));
  EXPECT_FALSE(drives.MoveFile("e:\\ro\\keep.txt", "e:\\moved.txt"));
  EXPECT_FALSE(drives.MoveFile("a.txt", "dlink\\a.txt"));
  EXPECT_EQ(outside.Contents(),
            (std::map<std::string, std::string>{{"ro", "<dir>"}, {"ro/keep.txt", "kept"}}));
  EXPECT_EQ(drive.dir().ReadFile("a.txt"), "alpha");
  EXPECT_NE(drives.OpenForReading("dlink\\keep.txt"), nullptr);

  EXPECT_NE(drives.CreateForWriting("e:\\free.txt"), nullptr);
  EXPECT_NE(drives.CreateForWriting("c:\\b.txt"), nullptr);
  EXPECT_TRUE(outside.Exists("free.txt"));
  EXPECT_TRUE(drive.dir().Exists("b.txt"));
}

}  // namespace
}  // namespace quaylink

// Appending to a file and setting its time, on the DOS view of a temporary
// drive: both reach only regular files inside the drive.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

TEST(AppendAndTimeTest, AppendsAndSetsTimesOnlyOnFilesInsideTheDrive) {
  testing::TempDir outside;
  outside.WriteFile("secret.txt", "secret");
  testing::TempDrive drive;
  Platform& os = drive.platform();
  drive.dir().WriteFile("half.bin", "abc");
  drive.dir().MakeDirectory("folder");
  // The link sits inside the drive but leads to a file outside it, so an operation that followed
  // it would change `secret.txt`.
  ASSERT_EQ(symlink(outside.Path("secret.txt").c_str(), drive.dir().Path("link").c_str()), 0);

  std::unique_ptr<File> file = os.OpenForAppending("half.bin");
  ASSERT_TRUE(file);
  size_t taken = 0;
  ASSERT_TRUE(file->Write("def", 3, &taken));
  file.reset();
  EXPECT_EQ(drive.dir().ReadFile("half.bin"), "abcdef");
  EXPECT_TRUE(os.SetLastWriteTime("half.bin", 946684800));
  struct stat info;
  ASSERT_EQ(stat(drive.dir().Path("half.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mtime, 946684800);

  std::unique_ptr<File> reading = os.OpenForReading("half.bin");
  int64_t seconds = 0;
  ASSERT_TRUE(reading && reading->LastWriteSeconds(&seconds));
  EXPECT_EQ(seconds, 946684800);
  char byte = 0;
  size_t got = 0;
  // Offset 4 counts from zero: in "abcdef" it is the 'e', a byte the append wrote, so this also
  // shows that reading sees the grown file.
  ASSERT_TRUE(reading->Seek(4) && reading->Read(&byte, 1, &got));
  EXPECT_EQ(byte, 'e');

  // The names fail on different grounds, among them a file that does not exist, a directory, a
  // link leading out and a path through the parent.
  for (const char* name : {"missing.bin", "folder", "link", "..\\secret.txt", ""}) {
    EXPECT_FALSE(os.OpenForAppending(name)) << name;
    EXPECT_FALSE(os.SetLastWriteTime(name, 0)) << name;
  }
  // A refusal must leave no trace either: the link's target keeps its text, and appending did not
  // create the missing file.
  EXPECT_EQ(outside.ReadFile("secret.txt"), "secret");
  EXPECT_FALSE(drive.dir().Exists("missing.bin"));
}

}  // namespace
}  // namespace quaylink

// The Windows platform with [Drives]: the file operations on the handles the
// walk checked, on a temporary folder. (The hostile names and links leading
// outside are tried end to end, tests/e2e/windows_drives_test.cc.)
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32_platform.h"
#include "platform/win32/windows_api.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using testing::TempDir;

// C: is the folder "c", D: its subfolder "c\d".
class MappedFilesTest : public ::testing::Test {
 protected:
  MappedFilesTest() {
    dir.MakeDirectory("c/d");
    dir.MakeDirectory("c/sub");
    dir.WriteFile("settings.ini",
                  "[Drives]\r\nC=" + dir.Path("c") + "\r\nD=" + dir.Path("c/d") + "\r\n");
    os = CreateWin32Platform(dir.Path("settings.ini"));
  }

  std::vector<std::string> Find(const std::string& pattern, uint32_t mask) {
    return testing::SearchNames(*os, pattern, mask);
  }

  TempDir dir;
  std::unique_ptr<Platform> os;
};

TEST_F(MappedFilesTest, RenameNeverReplacesAndKeepsCurrentDirectories) {
  dir.WriteFile("c/a.txt", "a");
  dir.WriteFile("c/b.txt", "b");
  EXPECT_TRUE(os->MoveFile("a.txt", "a.txt"));  // its own name: nothing changes
  EXPECT_FALSE(os->MoveFile("a.txt", "b.txt"));
  EXPECT_EQ(dir.ReadFile("c/b.txt"), "b");
  EXPECT_TRUE(os->MoveFile("a.txt", "sub\\moved.txt"));  // into another directory's handle
  EXPECT_EQ(dir.ReadFile("c/sub/moved.txt"), "a");
  // A change of case goes through (wine keeps the old case, Windows takes
  // the new one).
  EXPECT_TRUE(os->MoveFile("b.txt", "B.TXT"));
  EXPECT_EQ(dir.ReadFile("c/b.txt"), "b");
  // A directory holding a drive's current directory stays where it is.
  ASSERT_TRUE(os->SetCurrentDirectory("sub"));
  ASSERT_TRUE(os->SetCurrentDirectory("d:"));
  EXPECT_FALSE(os->MoveFile("c:\\sub", "c:\\other"));
  EXPECT_FALSE(os->MoveFile("c:\\d", "c:\\other"));
  ASSERT_TRUE(os->SetCurrentDirectory("c:\\"));
  EXPECT_TRUE(os->MoveFile("sub", "other"));
  EXPECT_TRUE(dir.Exists("c/other/moved.txt"));
}

TEST_F(MappedFilesTest, ReadOnlyFilesAreNeitherEmptiedNorDeleted) {
  dir.WriteFile("c/keep.txt", "kept");
  dir.WriteFile("c/old.txt", "old content");
  ASSERT_TRUE(SetFileAttributesA(dir.Path("c/keep.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(os->CreateForWriting("keep.txt"), nullptr);
  EXPECT_EQ(os->OpenForAppending("keep.txt"), nullptr);
  EXPECT_FALSE(os->DeleteFile("keep.txt"));
  EXPECT_FALSE(os->SetLastWriteTime("keep.txt", 1000000000));
  SetFileAttributesA(dir.Path("c/keep.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(dir.ReadFile("c/keep.txt"), "kept");

  std::unique_ptr<File> replaced = os->CreateForWriting("OLD.TXT");
  ASSERT_NE(replaced, nullptr);
  size_t taken = 0;
  ASSERT_TRUE(replaced->Write("new", 3, &taken));
  EXPECT_TRUE(replaced->Close());
  EXPECT_EQ(dir.ReadFile("c/old.txt"), "new");
  std::unique_ptr<File> appended = os->OpenForAppending("old.txt");
  ASSERT_NE(appended, nullptr);
  ASSERT_TRUE(appended->Write("er", 2, &taken));
  EXPECT_TRUE(appended->Close());
  EXPECT_EQ(dir.ReadFile("c/old.txt"), "newer");
  EXPECT_TRUE(os->DeleteFile("old.txt"));
  EXPECT_FALSE(dir.Exists("c/old.txt"));
  EXPECT_FALSE(os->DeleteFile("sub"));  // never a directory
}

// Sorted as the PC sorts, "." and ".." first below a root and never at one,
// hidden entries only when asked for.
TEST_F(MappedFilesTest, SearchesListFromTheOpenDirectory) {
  dir.WriteFile("c/sub/beta.txt", "");
  dir.WriteFile("c/sub/Alpha.txt", "");
  dir.WriteFile("c/sub/hidden.txt", "");
  ASSERT_TRUE(SetFileAttributesA(dir.Path("c/sub/hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(Find("sub\\*.*", kAttrDirectory),
            (std::vector<std::string>{".", "..", "Alpha.txt", "beta.txt"}));
  EXPECT_EQ(Find("sub\\*.txt", kAttrHidden),
            (std::vector<std::string>{"Alpha.txt", "beta.txt", "hidden.txt"}));
  EXPECT_EQ(Find("*.*", kAttrDirectory), (std::vector<std::string>{"d", "sub"}));
  EXPECT_EQ(Find("d:*.*", kAttrDirectory), std::vector<std::string>{});
}

// The prompt's directory keeps the stored case; ".." stops at the root;
// D:, inside C:'s folder, is its own letter there.
TEST_F(MappedFilesTest, CurrentDirectoriesAndNestedLetters) {
  dir.MakeDirectory("c/Games");
  EXPECT_EQ(os->GetCurrentDirectory(), "C:\\");
  EXPECT_TRUE(os->SetCurrentDirectory("games"));
  EXPECT_EQ(os->GetCurrentDirectory(), "C:\\Games");
  EXPECT_TRUE(os->SetCurrentDirectory("..\\..\\.."));
  EXPECT_EQ(os->GetCurrentDirectory(), "C:\\");
  EXPECT_FALSE(os->SetCurrentDirectory("e:"));
  EXPECT_EQ(os->DrivesHolding("c:\\d\\x.txt"), "D");
  EXPECT_EQ(os->DrivesHolding("c:\\sub\\x.txt"), "C");
  EXPECT_EQ(os->DrivesHolding("c:\\d"), "CD");
  std::string mapping = os->DriveMapping();
  EXPECT_EQ(mapping.substr(0, 2), "C=");
  EXPECT_NE(mapping.find(" D="), std::string::npos) << mapping;
  EXPECT_EQ(os->StartProblem(), "");
}

TEST(MappedDrivesStart, ASectionWithoutAUsableLetterIsAProblem) {
  TempDir dir;
  for (const std::string section : {"[Drives]\r\n", "[drives]\r\nCC=C:\\\r\n1=x\r\nD=\r\n"}) {
    dir.WriteFile("settings.ini", section);
    std::unique_ptr<Platform> os = CreateWin32Platform(dir.Path("settings.ini"));
    EXPECT_NE(os->StartProblem(), "") << section;
    EXPECT_TRUE(os->DescribeDrives().empty());
    EXPECT_FALSE(os->SetCurrentDirectory("C:\\"));
  }
  dir.WriteFile("settings.ini", "[Comport]\r\nPort=2\r\n");
  EXPECT_EQ(CreateWin32Platform(dir.Path("settings.ini"))->StartProblem(), "");
  dir.WriteFile("settings.ini", "[Drives]\r\nC=" + dir.Path("missing") + "\r\n");
  std::vector<DriveReport> reports =
      CreateWin32Platform(dir.Path("settings.ini"))->DescribeDrives();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_FALSE(reports[0].exists);
  EXPECT_EQ(reports[0].problem, "does not exist");
}

}  // namespace
}  // namespace quaylink

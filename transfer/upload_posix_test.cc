#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/upload_fixture.h"

namespace quaylink {
namespace {

namespace fs = std::filesystem;

// The drives of the POSIX view are the only part of the host the remote side
// reaches (on Windows the PC's own drives are the file system).
TEST_F(UploadTest, NamesNeverReachOutsideTheDrive) {
  drive.dir().MakeDirectory("deep/er");
  ASSERT_TRUE(state.platform.SetCurrentDirectory("deep\\er"));
  fs::path outside = fs::path(drive.dir().path()).parent_path();
  std::string tag = fs::path(drive.dir().path()).filename().string();
  fs::create_directory_symlink(outside, drive.dir().Path("deep/er/link"));
  struct Case {
    std::string name;
    const char* stored_as;  // relative to the drive root; null: not stored
  } cases[] = {
      {"..\\..\\..\\..\\" + tag + "-1", "-1"},       // ".." stops at the root
      {"\\..\\" + tag + "-2", "-2"},                 // absolute on the drive
      {"c:\\..\\..\\" + tag + "-3", "-3"},           // drive letter
      {"d:\\" + tag + "-4", nullptr},                // a drive that is not mapped
      {"/../../" + tag + "-5", "deep/er/-5"},        // the "/" rule leaves the bare name
      {"link\\" + tag + "-6", nullptr},              // a link that leads outside
      {"..\\er\\link\\..\\" + tag + "-7", nullptr},  // ... also when passed through
  };
  for (const Case& c : cases) {
    Writes writes = Upload(Frame(c.name, "x"));
    EXPECT_EQ(writes, c.stored_as ? kStored : kFailed) << c.name;
    std::string file = tag + c.name.substr(c.name.size() - 2);
    if (c.stored_as) {
      std::string at = c.stored_as;
      at = at.substr(0, at.size() - 2) + file;
      EXPECT_EQ(drive.dir().ReadFile(at), "x") << c.name;
    }
    EXPECT_FALSE(fs::exists(outside / file)) << c.name;
    EXPECT_FALSE(fs::exists(outside.parent_path() / file)) << c.name;
    EXPECT_FALSE(fs::exists(fs::path("/") / file)) << c.name;
  }
}

// Bytes from 127 up are name bytes like any other.
TEST_F(UploadTest, HighBytesAreNameBytes) {
  EXPECT_EQ(Upload(Frame("c\x7f\xe9.txt", "data")), kStored);
  EXPECT_EQ(drive.dir().ReadFile("c\x7f\xe9.txt"), "data");
}

}  // namespace
}  // namespace quaylink

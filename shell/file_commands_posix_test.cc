// The drive here is a temporary directory that is the whole of C: (on
// Windows it is a directory on C:).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "tests/support/shell_fixtures.h"

namespace quaylink {
namespace {

TEST_F(FileCommandsTest, ChangeDirectoryFromTheDriveRoot) {
  dir().MakeDirectory("temp/deeper");
  struct Case {
    const char* lines;  // typed before the checked line, to set the place
    const char* line;
    std::string answer;
  } cases[] = {
      {"chdir temp\r", "chdir \\", "\r\n\rC:\\>"},
      {"", "chdir c:\\temp", "\r\n\rC:\\temp>"},
      {"chdir temp\r", "chdev c", "\r\n\rC:\\temp>"},  // the drive's own directory
      {"chdir temp\r", "chdev C:", "\r\n\rC:\\temp>"},
      {"", "chdev q", "\r\nDevice not found.\r\n\rC:\\>"},  // no drive Q:
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypedAfter(c.lines, c.line), c.answer) << c.lines << c.line;
  }
}

TEST_F(FileCommandsTest, EraseAndDeleteLeaveAReadOnlyFile) {
  struct Command {
    const char* word;
    std::string failed;
  } commands[] = {{"erase", "Erase failed.\r\n"}, {"delete", "Delete failed.\r\n"}};
  for (const Command& c : commands) {
    std::string word = c.word;
    dir().WriteFile("locked", "x");
    chmod(dir().Path("locked").c_str(), 0444);
    EXPECT_EQ(Typed(word + " locked"), "\r\n" + c.failed + "\rC:\\>");
    EXPECT_TRUE(dir().Exists("locked"));
    chmod(dir().Path("locked").c_str(), 0644);
  }
}

}  // namespace
}  // namespace quaylink

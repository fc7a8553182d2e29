#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <memory>
#include <string>

#include "shell/file_commands.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using testing::ServerTest;

class FileCommandsTest : public ServerTest {
 protected:
  // Types one line after the start; returns the answer without the echo.
  std::string Typed(const std::string& line) {
    ResetPort();
    Run(line + "\r");
    std::string out = OutputAsDriveC();
    return out.substr(std::min(out.size(), line.size()));
  }
  testing::TempDir& dir() { return drive.dir(); }
};

TEST_F(FileCommandsTest, ChangeDirectory) {
  dir().MakeDirectory("temp/deeper");
  dir().MakeDirectory("1");
  struct Case {
    const char* lines;  // typed before the checked line, to set the place
    const char* line;
    std::string answer;
  } cases[] = {
      {"", "chdir", "\r\nNo directory given.\r\n\rC:\\>"},
      {"", "chdir nowhere", "\r\nDirectory not found.\r\n\rC:\\>"},
      {"", "chdir.", "\r\nDirectory not found.\r\n\rC:\\>"},  // the empty name
      {"", "chdev.", "\r\nDevice not found.\r\n\rC:\\>"},
      {"", "chdir temp", "\r\n\rC:\\temp>"},
      {"", "CHDIR TEMP\\DEEPER", "\r\n\rC:\\temp\\deeper>"},
      {"chdir temp\\deeper\r", "chdir ..", "\r\n\rC:\\temp>"},
      {"chdir temp\r", "chdir..", "\r\n\rC:\\temp>"},  // changes to "."
  // On Windows the temporary drive is a directory, not all of C:.
#ifndef _WIN32
      {"chdir temp\r", "chdir \\", "\r\n\rC:\\>"},
      {"", "chdir c:\\temp", "\r\n\rC:\\temp>"},
#endif
      {"", "chdev", "\r\nNo device given.\r\n\rC:\\>"},
  // On Windows the temporary drive is a directory, not all of C:.
#ifndef _WIN32
      {"chdir temp\r", "chdev c", "\r\n\rC:\\temp>"},  // the drive's own directory
      {"chdir temp\r", "chdev C:", "\r\n\rC:\\temp>"},
      {"", "chdev q", "\r\nDevice not found.\r\n\rC:\\>"},  // no drive Q:
#endif
      {"", "chdev 1", "\r\n\rC:\\1>"},  // no colon: a directory
      {"", "chdev 2", "\r\nDevice not found.\r\n\rC:\\>"},
      {"", "chdev temp", "\r\n\rC:\\temp>"},
  };
  for (const Case& c : cases) {
    ResetPort();
    std::string before = c.lines;
    Run(before + c.line + "\r");
    // Skip what the set-up lines produced: up to the prompt before the line.
    std::string out = OutputAsDriveC();
    size_t from = 0;
    if (!before.empty()) from = out.find('>') + 1;
    EXPECT_EQ(out.substr(from + std::string(c.line).size()), c.answer) << c.lines << c.line;
  }
}

TEST_F(FileCommandsTest, EraseAndDelete) {
  struct Command {
    const char* word;
    std::string failed;
  } commands[] = {{"erase", "Erase failed.\r\n"}, {"delete", "Delete failed.\r\n"}};
  for (const Command& c : commands) {
    std::string word = c.word;
    dir().WriteFile("gone.txt", "x");
    dir().WriteFile("Upper.TXT", "x");
    dir().WriteFile("keep1", "x");
    dir().MakeDirectory("folder");
    EXPECT_EQ(Typed(word), "\r\nNo filename given.\r\n\rC:\\>");
    EXPECT_EQ(Typed(word + " gone.txt"), "\r\n\rC:\\>");
    EXPECT_FALSE(dir().Exists("gone.txt"));
    EXPECT_EQ(Typed(word + " upper.txt"), "\r\n\rC:\\>");
    EXPECT_FALSE(dir().Exists("Upper.TXT"));
    for (const char* name : {" gone.txt", " folder", " keep*", " keep?", "."}) {
      EXPECT_EQ(Typed(word + name), "\r\n" + c.failed + "\rC:\\>") << word << name;
    }
    EXPECT_TRUE(dir().Exists("folder"));
    EXPECT_TRUE(dir().Exists("keep1"));
#ifndef _WIN32
    dir().WriteFile("locked", "x");
    chmod(dir().Path("locked").c_str(), 0444);
    EXPECT_EQ(Typed(word + " locked"), "\r\n" + c.failed + "\rC:\\>");
    EXPECT_TRUE(dir().Exists("locked"));
    chmod(dir().Path("locked").c_str(), 0644);
#endif
  }
}

TEST_F(FileCommandsTest, Rename) {
  dir().WriteFile("a.txt", "A");
  dir().WriteFile("b.txt", "B");
  dir().MakeDirectory("sub");
  EXPECT_EQ(Typed("rename"), "\r\nNo filenames given.\r\n\rC:\\>");
  EXPECT_EQ(Typed("rename."), "\r\nRename failed.\r\n\rC:\\>");
  EXPECT_EQ(Typed("rename a.txt"), "\r\nRename failed.\r\n\rC:\\>");
  EXPECT_EQ(Typed("rename a.txt b.txt"), "\r\nRename failed.\r\n\rC:\\>");
  EXPECT_EQ(Typed("rename a.txt B.TXT"), "\r\nRename failed.\r\n\rC:\\>");
  EXPECT_EQ(Typed("rename none.txt c.txt"), "\r\nRename failed.\r\n\rC:\\>");
  EXPECT_EQ(Typed("rename a.txt *.txt"), "\r\nRename failed.\r\n\rC:\\>");
  EXPECT_EQ(dir().ReadFile("a.txt"), "A");
  EXPECT_EQ(dir().ReadFile("b.txt"), "B");
  EXPECT_FALSE(dir().Exists("c.txt"));

  EXPECT_EQ(Typed("rename a.txt c.txt"), "\r\n\rC:\\>");
  EXPECT_EQ(dir().ReadFile("c.txt"), "A");
  EXPECT_FALSE(dir().Exists("a.txt"));
  EXPECT_EQ(Typed("rename c.txt  d.txt"), "\r\n\rC:\\>");
  EXPECT_EQ(dir().ReadFile(" d.txt"), "A");
  EXPECT_EQ(Typed("rename b.txt sub\\b.txt"), "\r\n\rC:\\>");
  EXPECT_EQ(dir().ReadFile("sub/b.txt"), "B");
  EXPECT_EQ(Typed("rename sub folder"), "\r\n\rC:\\>");
  EXPECT_EQ(dir().ReadFile("folder/b.txt"), "B");
}

}  // namespace
}  // namespace quaylink

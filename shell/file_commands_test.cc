/*
 * Types CHDIR, CHDEV, ERASE, DELETE and RENAME through the command loop and compares the full
 * answer, prompt included, with the expected text. For the two directory commands the prompt
 * itself shows where the session ended up; for the others the drive is checked for files gone,
 * kept or moved. The rename steps build on one another, so their order matters.
 */
#include "shell/file_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tests/support/server_fixture.h"
#include "tests/support/shell_fixtures.h"

namespace quaylink {
namespace {

TEST_F(FileCommandsTest, ChangeDirectory) {
  dir().MakeDirectory("temp/deeper");
  dir().MakeDirectory("1");
  // Each case starts at the drive root whatever the one before did: `lines` sets the place and
  // `answer` covers only `line`. CHDEV adds a colon only to a single letter from a to z, so "1"
  // stays a directory name.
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
      {"", "chdev", "\r\nNo device given.\r\n\rC:\\>"},
      {"", "chdev 1", "\r\n\rC:\\1>"},  // no colon: a directory
      {"", "chdev 2", "\r\nDevice not found.\r\n\rC:\\>"},
      {"", "chdev temp", "\r\n\rC:\\temp>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TypedAfter(c.lines, c.line), c.answer) << c.lines << c.line;
  }
}

TEST_F(FileCommandsTest, EraseAndDelete) {
  struct Command {
    const char* word;
    std::string failed;
  } commands[] = {{"erase", "Erase failed.\r\n"}, {"delete", "Delete failed.\r\n"}};
  for (const Command& c : commands) {
    std::string word = c.word;
    // Made anew in each round, since the round before removed two of the files.
    dir().WriteFile("gone.txt", "x");
    dir().WriteFile("Upper.TXT", "x");
    dir().WriteFile("keep1", "x");
    dir().MakeDirectory("folder");
    EXPECT_EQ(Typed(word), "\r\nNo filename given.\r\n\rC:\\>");
    EXPECT_EQ(Typed(word + " gone.txt"), "\r\n\rC:\\>");
    EXPECT_FALSE(dir().Exists("gone.txt"));
    EXPECT_EQ(Typed(word + " upper.txt"), "\r\n\rC:\\>");
    EXPECT_FALSE(dir().Exists("Upper.TXT"));
    // In turn: a file already erased, a directory, two wildcards that are not expanded although
    // keep1 would match, and the empty name.
    for (const char* name : {" gone.txt", " folder", " keep*", " keep?", "."}) {
      EXPECT_EQ(Typed(word + name), "\r\n" + c.failed + "\rC:\\>") << word << name;
    }
    EXPECT_TRUE(dir().Exists("folder"));
    EXPECT_TRUE(dir().Exists("keep1"));
  }
}

TEST_F(FileCommandsTest, Rename) {
  dir().WriteFile("a.txt", "A");
  dir().WriteFile("b.txt", "B");
  dir().MakeDirectory("sub");
  EXPECT_EQ(Typed("rename"), "\r\nNo filenames given.\r\n\rC:\\>");
  EXPECT_EQ(Typed("rename."), "\r\nRename failed.\r\n\rC:\\>");
  EXPECT_EQ(Typed("rename a.txt"), "\r\nRename failed.\r\n\rC:\\>");
  // An existing target is not replaced, and the next line shows that its name is matched without
  // regard to case.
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
  // The second blank belongs to the new name, so the file becomes " d.txt".
  EXPECT_EQ(Typed("rename c.txt  d.txt"), "\r\n\rC:\\>");
  EXPECT_EQ(dir().ReadFile(" d.txt"), "A");
  EXPECT_EQ(Typed("rename b.txt sub\\b.txt"), "\r\n\rC:\\>");
  EXPECT_EQ(dir().ReadFile("sub/b.txt"), "B");
  EXPECT_EQ(Typed("rename sub folder"), "\r\n\rC:\\>");
  EXPECT_EQ(dir().ReadFile("folder/b.txt"), "B");
}

}  // namespace
}  // namespace quaylink

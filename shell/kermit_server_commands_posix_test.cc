// The Kermit server's generic commands on a read-only drive and against
// names that lead outside the drive.
#include <gtest/gtest.h>

#include <string>

#include "app/readonly_drives.h"
#include "shell/kermit_server_commands.h"
#include "tests/support/server_fixture.h"

namespace quaylink {
namespace {

using kermit::Reply;
using testing::TempDir;
using testing::TempDrive;

// Every changing command is refused with its typed command's message, and
// nothing on the drive changes; reading commands still answer.
TEST(KermitServerCommandsPosixTest, ReadOnlyDriveRefusesEveryChange) {
  TempDrive drive("[Readonly]\nC=1\n");
  drive.dir().WriteFile("a.txt", "a");
  drive.dir().MakeDirectory("sub");
  ReadOnlyDrives readonly(drive.platform(), NameRules::kDosView);
  ServerState state(readonly);
  state.ColumnBlanks = std::string(46, ' ');
  ShellServerCommands commands(state);
  auto before = drive.dir().Contents();
  struct Case {
    const char* what;
    Reply reply;
    const char* error;
  } cases[] = {
      {"erase", commands.Erase("a.txt"), "Erase failed."},
      {"rename", commands.Rename("a.txt", "b.txt"), "Rename failed."},
      {"copy", commands.Copy("a.txt", "b.txt"), "Copy failed."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reply.kind, Reply::Kind::kError) << c.what;
    EXPECT_EQ(c.reply.text, c.error) << c.what;
  }
  EXPECT_EQ(commands.Cwd("sub").kind, Reply::Kind::kAck);
  EXPECT_EQ(commands.Type("..\\a.txt").kind, Reply::Kind::kText);
  EXPECT_EQ(drive.dir().Contents(), before);
}

// Names that climb out of the drive or name a host path reach nothing.
TEST(KermitServerCommandsPosixTest, NamesStayInsideTheDrive) {
  TempDir outside;
  outside.WriteFile("secret.txt", "secret");
  TempDrive drive;
  ServerState state(drive.platform());
  ShellServerCommands commands(state);
  for (const std::string& name :
       {std::string("..\\..\\..\\..\\..\\..\\..\\..\\") + outside.Path("secret.txt"),
        outside.Path("secret.txt"), std::string("c:..\\secret.txt")}) {
    EXPECT_EQ(commands.Type(name).kind, Reply::Kind::kError) << name;
    EXPECT_EQ(commands.Erase(name).kind, Reply::Kind::kError) << name;
    EXPECT_EQ(commands.Copy(name, "here.txt").kind, Reply::Kind::kError) << name;
  }
  EXPECT_EQ(commands.Cwd(outside.path()).kind, Reply::Kind::kError);
  EXPECT_EQ(outside.ReadFile("secret.txt"), "secret");
  EXPECT_FALSE(drive.dir().Exists("here.txt"));
}

}  // namespace
}  // namespace quaylink

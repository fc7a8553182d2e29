// CHDIR, CHDEV, ERASE, DELETE, RENAME and COPY on the real server over a pty.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "tests/support/pty_session_posix.h"

namespace quaylink::testing {
namespace {

TEST(FileCommandsE2e, ChangeDirectory) {
  PtySession session;
  session.drive().MakeDirectory("games/old");
  session.ReadGreeting();
  EXPECT_EQ(session.Ask("chdir"), "\r\nNo directory given.\r\n\rC:\\>");
  EXPECT_EQ(session.Ask("chdir nowhere"), "\r\nDirectory not found.\r\n\rC:\\>");
  EXPECT_EQ(session.Ask("CHDIR GAMES\\OLD", "\rC:\\games\\old>"), "\r\n\rC:\\games\\old>");
  EXPECT_EQ(session.Ask("chdir ..", "\rC:\\games>"), "\r\n\rC:\\games>");
  // Windows keeps the drive letter as it was typed, and the line is lower-cased.
  const std::string root = UnderWine() ? "\rc:\\>" : "\rC:\\>";
  EXPECT_EQ(session.Ask("chdir c:\\", root), "\r\n" + root);
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST(FileCommandsE2e, ChangeDevice) {
  TempDir second_drive;
  second_drive.MakeDirectory("sub");
  SessionOptions options;
  options.extra_settings = "D=" + second_drive.path() + "\n";
  PtySession session(options);
  session.ReadGreeting();
  EXPECT_EQ(session.Ask("chdev"), "\r\nNo device given.\r\n\rC:\\>");
  EXPECT_EQ(session.Ask("chdev x"), "\r\nDevice not found.\r\n\rC:\\>");
  // Windows shows the drive letter as it was typed (lower case).
  const std::string d = UnderWine() ? "\rd:" : "\rD:";
  const std::string c = UnderWine() ? "\rc:" : "\rC:";
  EXPECT_EQ(session.Ask("chdev d", d + "\\>"), "\r\n" + d + "\\>");
  EXPECT_EQ(session.Ask("chdir sub", d + "\\sub>"), "\r\n" + d + "\\sub>");
  EXPECT_EQ(session.Ask("chdev c", c + "\\>"), "\r\n" + c + "\\>");
  // Each drive keeps its own current directory; a Windows process keeps none
  // (SetCurrentDirectory records no per-drive directory), so D: is its root.
  const std::string back = UnderWine() ? d + "\\>" : d + "\\sub>";
  EXPECT_EQ(session.Ask("chdev D", back), "\r\n" + back);
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST(FileCommandsE2e, EraseDeleteRename) {
  PtySession session;
  TempDir& drive = session.drive();
  drive.WriteFile("one.txt", "1");
  drive.WriteFile("two.txt", "2");
  drive.WriteFile("three.txt", "3");
  drive.MakeDirectory("dir");
  session.ReadGreeting();
  EXPECT_EQ(session.Ask("erase"), "\r\nNo filename given.\r\n\rC:\\>");
  EXPECT_EQ(session.Ask("delete"), "\r\nNo filename given.\r\n\rC:\\>");
  EXPECT_EQ(session.Ask("erase one.txt"), "\r\n\rC:\\>");
  EXPECT_EQ(session.Ask("delete TWO.TXT"), "\r\n\rC:\\>");
  EXPECT_FALSE(drive.Exists("one.txt"));
  EXPECT_FALSE(drive.Exists("two.txt"));
  EXPECT_EQ(session.Ask("erase one.txt"), "\r\nErase failed.\r\n\rC:\\>");
  EXPECT_EQ(session.Ask("delete dir"), "\r\nDelete failed.\r\n\rC:\\>");
  EXPECT_TRUE(drive.Exists("dir"));

  EXPECT_EQ(session.Ask("rename"), "\r\nNo filenames given.\r\n\rC:\\>");
  EXPECT_EQ(session.Ask("rename three.txt"), "\r\nRename failed.\r\n\rC:\\>");
  EXPECT_EQ(session.Ask("rename three.txt 3.txt"), "\r\n\rC:\\>");
  EXPECT_EQ(drive.ReadFile("3.txt"), "3");
  drive.WriteFile("taken.txt", "taken");
  EXPECT_EQ(session.Ask("rename 3.txt taken.txt"), "\r\nRename failed.\r\n\rC:\\>");
  EXPECT_EQ(drive.ReadFile("3.txt"), "3");
  EXPECT_EQ(drive.ReadFile("taken.txt"), "taken");
  EXPECT_EQ(session.Ask("rename 3.txt  spaced.txt"), "\r\n\rC:\\>");
  EXPECT_EQ(drive.ReadFile(" spaced.txt"), "3");
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST(FileCommandsE2e, Copy) {
  PtySession session;
  TempDir& drive = session.drive();
  std::string content;
  for (int i = 0; i < 1000; ++i) content.push_back(static_cast<char>(i * 31));
  drive.WriteFile("source.bin", content);
  drive.WriteFile("locked.bin", "locked");
  chmod(drive.Path("locked.bin").c_str(), 0444);
  drive.MakeDirectory("dir");
  session.ReadGreeting();
  EXPECT_EQ(session.Ask("copy"), "\r\nNo filenames given.\r\n\rC:\\>");
  EXPECT_EQ(session.Ask("copy missing.bin new.bin"), "\r\nNo input file.\r\n\rC:\\>");
  EXPECT_FALSE(drive.Exists("new.bin"));
  EXPECT_EQ(session.Ask("copy SOURCE.BIN New.Bin"), "\r\n\rC:\\>");
  EXPECT_EQ(drive.ReadFile("new.bin"), content);
  EXPECT_EQ(session.Ask("copy source.bin dir"), "\r\nCopy failed.\r\n\rC:\\>");
  EXPECT_EQ(session.Ask("copy source.bin locked.bin"), "\r\nCopy failed.\r\n\rC:\\>");
  EXPECT_EQ(drive.ReadFile("locked.bin"), "locked");
  EXPECT_EQ(session.Ask("copy source.bin .\\SOURCE.BIN"), "\r\nCopy failed.\r\n\rC:\\>");
  EXPECT_EQ(drive.ReadFile("source.bin"), content);
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

// Odd names end with the command's message or a clean result, and change
// nothing on the drive that the command did not ask for.
TEST(FileCommandsE2e, OddNamesEndCleanly) {
  PtySession session;
  TempDir& drive = session.drive();
  drive.WriteFile("plain.txt", "plain");
  drive.MakeDirectory("dir");
  session.ReadGreeting();
  const std::string long_name(5000, 'n');
  const std::string control_name("a\x01\x00\x02\x7f\x08\tb", 8);
  const std::string high_name = "\x80\xff\xa0\xe9";
  const std::map<std::string, std::string> before = drive.Contents();
  struct Case {
    std::string line;
    std::string answer;
  } cases[] = {
      {"chdir " + long_name, "Directory not found.\r\n"},
      {"chdev " + long_name, "Device not found.\r\n"},
      {"erase " + long_name, "Erase failed.\r\n"},
      {"delete " + long_name, "Delete failed.\r\n"},
      {"rename plain.txt " + long_name, "Rename failed.\r\n"},
      {"copy " + long_name + " x", "No input file.\r\n"},
      {"copy plain.txt " + long_name, "Copy failed.\r\n"},
      {"chdir " + control_name, "Directory not found.\r\n"},
      {"erase " + control_name, "Erase failed.\r\n"},
      {"rename " + control_name + " x", "Rename failed.\r\n"},
      {"copy " + control_name + " x", "No input file.\r\n"},
      {"chdir " + high_name, "Directory not found.\r\n"},
      {"delete " + high_name, "Delete failed.\r\n"},
      {"copy " + high_name + " x", "No input file.\r\n"},
      {"erase *", "Erase failed.\r\n"},
      {"delete ?????????", "Delete failed.\r\n"},
      {"rename *.* x", "Rename failed.\r\n"},
      {"copy *?* x", "No input file.\r\n"},
      {"copy plain.txt *", "Copy failed.\r\n"},
      {"chdir *", "Directory not found.\r\n"},
  };
  for (const Case& c : cases) {
    // The line may have been cut to the longest command line kept; whatever
    // is left must still end in the command's own message.
    EXPECT_EQ(session.Ask(c.line), "\r\n" + c.answer + "\rC:\\>") << c.line.substr(0, 40);
    EXPECT_EQ(drive.Contents(), before) << c.line.substr(0, 40);
  }
  // Names above 127 that do exist work like any other: the upper-case
  // Latin-1 letters are lowered on the way.
  // Under wine the host spells the PC's code-page-1252 names in UTF-8.
  const std::string host_ete = UnderWine() ? "\xc3\xa9t\xc3\xa9.txt" : "\xe9t\xe9.txt";
  const std::string host_a_grave = UnderWine() ? "\xc3\xa0.txt" : "\xe0.txt";
  drive.WriteFile(host_ete, "summer");
  EXPECT_EQ(session.Ask("copy \xc9T\xc9.TXT \xe0.txt"), "\r\n\rC:\\>");
  EXPECT_EQ(drive.ReadFile(host_a_grave), "summer");
  // A name holding a byte below 32 is never made.
  EXPECT_EQ(session.Ask("rename \xe0.txt a\x01"
                        "b"),
            "\r\nRename failed.\r\n\rC:\\>");
  EXPECT_EQ(drive.ReadFile(host_a_grave), "summer");
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

}  // namespace
}  // namespace quaylink::testing

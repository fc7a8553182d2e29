// The Kermit server's generic commands over a temporary drive: each answer,
// what it changed on the drive, and its line in the event log.
#include "shell/kermit_server_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/server_fixture.h"
#include "tests/support/test_platform.h"

namespace quaylink {
namespace {

using kermit::Reply;
using testing::TempDrive;
using testing::TestPlatform;

class KermitServerCommandsTest : public ::testing::Test {
 protected:
  KermitServerCommandsTest() : os(drive.platform()), state(os), commands(state) {
    state.ColumnBlanks = std::string(46, ' ');
    state.Settings.InitialDirectory = drive.DosRoot();
    state.EventLog = [this](std::string_view event) { log.emplace_back(event); };
    drive.dir().MakeDirectory("sub");
    drive.dir().MakeDirectory("a");
    drive.dir().WriteFile("notes.txt", "line one\nline two\n");
  }

  // The whole text of a text reply, pulled in pieces of `piece` bytes.
  static std::string Pull(Reply& reply, size_t piece = 1000) {
    std::string text;
    if (reply.kind != Reply::Kind::kText || !reply.source) return "<not a text reply>";
    while (reply.source->Next(text, piece)) {
    }
    return text;
  }

  // The current directory below the drive's root ("" at the root).
  // The root is C:\ with its separator on POSIX, a directory without it on
  // Windows.
  std::string Below() {
    std::string below = os.GetCurrentDirectory().substr(drive.DosRoot().size());
    return below.empty() || below[0] != '\\' ? below : below.substr(1);
  }

  TempDrive drive;
  TestPlatform os;
  ServerState state;
  ShellServerCommands commands;
  std::vector<std::string> log;
};

// REMOTE CD: a directory, a drive, a lone letter that is a directory here,
// the initial directory for no argument; the ACK names where it went.
TEST_F(KermitServerCommandsTest, CwdTakesWhatChdirAndChdevTake) {
  struct Case {
    const char* argument;
    Reply::Kind kind;
    std::string below;  // the current directory afterwards, below the root
    const char* error;
  } cases[] = {
      {"SUB", Reply::Kind::kAck, "sub", ""},
      {"..", Reply::Kind::kAck, "", ""},
      {"  a \r", Reply::Kind::kAck, "a", ""},  // trimmed; a directory named a
      {"", Reply::Kind::kAck, "", ""},         // the initial directory
      {"nowhere", Reply::Kind::kError, "", "Directory not found."},
      {"q", Reply::Kind::kError, "", "Device not found."},  // no drive Q:, no directory q
      {"q:", Reply::Kind::kError, "", "Device not found."},
  };
  for (const Case& c : cases) {
    Reply reply = commands.Cwd(c.argument);
    EXPECT_EQ(reply.kind, c.kind) << c.argument;
    EXPECT_EQ(Below(), c.below) << c.argument;
    if (c.kind == Reply::Kind::kAck) {
      EXPECT_EQ(reply.text, os.GetCurrentDirectory()) << c.argument;
    } else {
      EXPECT_EQ(reply.text, c.error) << c.argument;
    }
  }
  // One line each, as the typed commands log them.
  ASSERT_EQ(log.size(), std::size(cases));
  EXPECT_EQ(log[0], "CHDIR sub: changed");
  EXPECT_EQ(log[2], "CHDIR a: changed");
  EXPECT_EQ(log[4], "CHDIR nowhere: not found");
  EXPECT_EQ(log[5], "CHDEV q: not found");
}

// ERASE, RENAME and COPY through the server: the same names reach the same
// files, failures give the typed command's message.
TEST_F(KermitServerCommandsTest, ChangingCommandsDoWhatTheShellDoes) {
  drive.dir().WriteFile("old.txt", "old");
  EXPECT_EQ(commands.Copy("Notes.TXT", "copy.txt").kind, Reply::Kind::kAck);
  EXPECT_EQ(drive.dir().ReadFile("copy.txt"), "line one\nline two\n");
  EXPECT_EQ(commands.Rename("copy.txt", "moved.txt").kind, Reply::Kind::kAck);
  EXPECT_TRUE(drive.dir().Exists("moved.txt"));
  EXPECT_EQ(commands.Erase("MOVED.TXT").kind, Reply::Kind::kAck);
  EXPECT_FALSE(drive.dir().Exists("moved.txt"));

  struct Case {
    const char* what;
    Reply reply;
    const char* error;
  } failures[] = {
      {"erase missing", commands.Erase("missing.txt"), "Erase failed."},
      {"erase pattern", commands.Erase("*.txt"), "Erase failed."},
      {"rename onto existing", commands.Rename("old.txt", "notes.txt"), "Rename failed."},
      {"rename no name", commands.Rename("", "x.txt"), "Rename failed."},
      {"copy missing", commands.Copy("missing.txt", "x.txt"), "No input file."},
      {"copy onto itself", commands.Copy("notes.txt", "NOTES.TXT"), "Copy failed."},
      {"copy into nowhere", commands.Copy("notes.txt", "nowhere\\x.txt"), "Copy failed."},
  };
  for (const Case& c : failures) {
    EXPECT_EQ(c.reply.kind, Reply::Kind::kError) << c.what;
    EXPECT_EQ(c.reply.text, c.error) << c.what;
  }
  EXPECT_EQ(drive.dir().ReadFile("notes.txt"), "line one\nline two\n");
  EXPECT_EQ(drive.dir().ReadFile("old.txt"), "old");
  EXPECT_EQ(log, (std::vector<std::string>{
                     "COPY notes.txt copy.txt: copied", "RENAME copy.txt moved.txt: renamed",
                     "ERASE moved.txt: erased", "ERASE missing.txt: failed", "ERASE *.txt: failed",
                     "RENAME old.txt notes.txt: failed", "RENAME x.txt: failed",
                     "COPY missing.txt x.txt: no input file", "COPY notes.txt notes.txt: failed",
                     "COPY notes.txt nowhere\\x.txt: failed"}));
}

// REMOTE DIR: DIR's entry lines, no clear-screen text and no pauses however
// many lines; the same text whatever the pieces the reply is pulled in.
TEST_F(KermitServerCommandsTest, DirectoryIsTheListingAsOneText) {
  for (int i = 0; i < 20; ++i) drive.dir().WriteFile("f" + std::to_string(i + 10) + ".dat", "x");
  Reply all = commands.Directory("");
  std::string text = Pull(all);
  EXPECT_EQ(text.find('\f'), std::string::npos);
  EXPECT_NE(text.find("notes.txt"), std::string::npos);
  EXPECT_NE(text.find("f29.dat"), std::string::npos);
  Reply again = commands.Directory("*.*");
  EXPECT_EQ(Pull(again, 7), text);

  Reply some = commands.Directory("*.TXT");
  std::string notes = Pull(some);
  EXPECT_EQ(notes.substr(0, 24), "notes.txt" + std::string(15, ' '));
  EXPECT_EQ(notes.substr(48), "18" + std::string(22, ' ') + "\r\n");

  Reply none = commands.Directory("*.none");
  EXPECT_EQ(Pull(none), "");
  EXPECT_EQ(log.front(), "DIR *.*: listed");
}

// REMOTE TYPE: the file's bytes as they are, every line whole, in pieces;
// a name that does not open is LIST's failure.
TEST_F(KermitServerCommandsTest, TypeSendsTheFileAsItIs) {
  std::string long_line(5000, 'x');
  std::string content = "  leading blanks\r\n" + long_line + "\n\x1a after the end mark\n";
  drive.dir().WriteFile("text.txt", content);
  Reply reply = commands.Type("TEXT.TXT");
  EXPECT_EQ(Pull(reply, 512), content);
  Reply missing = commands.Type("missing.txt");
  EXPECT_EQ(missing.kind, Reply::Kind::kError);
  EXPECT_EQ(missing.text, "Open failed.");
  Reply directory = commands.Type("sub");
  EXPECT_EQ(directory.kind, Reply::Kind::kError);
  EXPECT_EQ(log,
            (std::vector<std::string>{"TYPE text.txt: " + std::to_string(content.size()) + " bytes",
                                      "TYPE missing.txt: open failed", "TYPE sub: open failed"}));
}

// REMOTE SPACE names the drive and its free bytes; REMOTE HELP is its text.
TEST_F(KermitServerCommandsTest, SpaceAndHelp) {
  uint64_t free_bytes = 0;
  ASSERT_TRUE(os.FreeSpace(&free_bytes));
  Reply space = commands.Space("");
  ASSERT_EQ(space.kind, Reply::Kind::kAck);
  EXPECT_EQ(space.text.substr(0, 3), drive.DosRoot().substr(0, 2) + " ");
  EXPECT_NE(space.text.find(" bytes free"), std::string::npos);
  Reply help = commands.Help("");
  EXPECT_EQ(Pull(help), kServerHelpText);
}

}  // namespace
}  // namespace quaylink

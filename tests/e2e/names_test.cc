// Names on the real server: host names that the PC's file system could not
// hold, a rename onto the file's own name, and the PC's NUL device.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/pty_session_posix.h"
#include "transfer/format.h"

namespace quaylink::testing {
namespace {

constexpr char kPrompt[] = "\rC:\\>";

// A host name holding "\" or beginning with "X:" would be read back as
// another file ("sub\x.txt" is x.txt in sub, "c:y.txt" is y.txt on C:); one
// holding * ? " < > | could not be made on the PC. None of them exists for
// the remote user: not listed, not matched, not opened, never made.
TEST(NamesE2e, NamesThePcCouldNotHoldDoNotExist) {
  if (UnderWine()) GTEST_SKIP() << "Windows has no such names";
  SessionOptions options;
  options.prepare_drive = [](TempDir& drive) {
    drive.MakeDirectory("sub");
    drive.WriteFile("sub/x.txt", "OTHER");
    drive.WriteFile("y.txt", "OTHERY");
    drive.WriteFile("sub\\x.txt", "MINE1");
    drive.WriteFile("c:y.txt", "MINE2");
    for (const char* name : {"a*b", "q?", "say\"hi\"", "_<in", "out>", "p|q", "a:b"}) {
      drive.WriteFile(name, "MINE");
    }
    drive.MakeDirectory("d|x");
  };
  PtySession session(options);
  session.ReadGreeting();
  std::string listing = session.Ask("dir");
  for (const char* name :
       {"sub\\x.txt", "c:y.txt", "a*b", "q?", "say\"hi\"", "_<in", "out>", "p|q", "a:b", "d|x"}) {
    EXPECT_EQ(listing.find(name), std::string::npos) << name << " listed in " << listing;
  }
  EXPECT_NE(listing.find("y.txt "), std::string::npos) << listing;
  EXPECT_EQ(session.Ask("dir a*"), std::string("\r\n\f\f") + kPrompt);
  EXPECT_EQ(session.Ask("dir a?b"), std::string("\r\n\f\f") + kPrompt);
  for (const char* name : {"p|q", "say\"hi\"", "out>", "_<in", "a:b"}) {
    EXPECT_EQ(session.Ask(std::string("list ") + name),
              std::string("\r\nOpen failed.\r\n") + kPrompt)
        << name;
  }
  // Opened the PC's way, the names lead where they lead on the PC.
  EXPECT_EQ(session.Ask("list c:y.txt"), std::string("\r\n\f\fOTHERY\r\n") + kPrompt);
  EXPECT_EQ(session.Ask("list sub\\x.txt"), std::string("\r\n\f\fOTHER\r\n") + kPrompt);
  EXPECT_EQ(session.Ask("chdir d|x"), std::string("\r\nDirectory not found.\r\n") + kPrompt);

  // Never made: not by COPY, RENAME or UPLOAD.
  EXPECT_EQ(session.Ask("copy y.txt new|.txt"), std::string("\r\nCopy failed.\r\n") + kPrompt);
  EXPECT_EQ(session.Ask("rename y.txt new\"y.txt"),
            std::string("\r\nRename failed.\r\n") + kPrompt);
  session.Send("upload\r");
  session.ReadUntil("Waiting for upload\r\n");
  session.Send(transfer::Header("up<load>.txt") + "data" + transfer::FileEnd());
  EXPECT_EQ(session.ReadUntil(kPrompt),
            std::string("\x13\x11\x13\x11Upload failed.\r\n") + kPrompt);
  for (const char* name : {"new|.txt", "new\"y.txt", "up<load>.txt"}) {
    EXPECT_FALSE(session.drive().Exists(name)) << name;
  }
  EXPECT_EQ(session.drive().ReadFile("y.txt"), "OTHERY");
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

// RENAME onto the name the file has, by any spelling that reaches the same
// entry, succeeds and changes nothing, as on the PC.
TEST(NamesE2e, RenameOntoItsOwnNameSucceedsAndChangesNothing) {
  SessionOptions options;
  options.prepare_drive = [](TempDir& drive) {
    drive.WriteFile("a.txt", "alpha");
    drive.MakeDirectory("sub");
    drive.WriteFile("sub/b.txt", "beta");
  };
  PtySession session(options);
  session.ReadGreeting();
  const auto before = session.drive().Contents();
  for (const char* line : {"rename a.txt a.txt", "rename a.txt .\\a.txt", "rename a.txt c:\\a.txt",
                           "rename sub\\b.txt sub\\..\\sub\\b.txt", "rename sub sub"}) {
    EXPECT_EQ(session.Ask(line), std::string("\r\n") + kPrompt) << line;
  }
  EXPECT_EQ(session.drive().Contents(), before);
  EXPECT_EQ(session.Ask("rename a.txt sub\\b.txt"), std::string("\r\nRename failed.\r\n") + kPrompt)
      << "another file's name is still refused";
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

// NUL on the Windows build: it reads as empty and swallows writes, as on the
// PC. (On POSIX it is a file name like any other.)
TEST(NamesE2e, NulReadsAsEmptyAndSwallowsWritesOnWindows) {
  if (!UnderWine()) GTEST_SKIP() << "the PC's device names are the Windows build's";
  SessionOptions options;
  options.prepare_drive = [](TempDir& drive) { drive.WriteFile("a.txt", "alpha"); };
  PtySession session(options);
  session.ReadGreeting();
  EXPECT_EQ(session.Ask("copy a.txt nul"), std::string("\r\n") + kPrompt);
  EXPECT_EQ(session.Ask("copy nul n.txt"), std::string("\r\n") + kPrompt);
  EXPECT_EQ(session.drive().ReadFile("n.txt"), "");
  EXPECT_EQ(session.Ask("list nul"), std::string("\r\n\f\f") + kPrompt);
  EXPECT_EQ(session.drive().ReadFile("a.txt"), "alpha");
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

// UPLOAD on the Windows build keeps taking its bytes, as the PC did, but its
// log names what the PC really stored: the name without its trailing dot or
// blank, and nothing for NUL.
TEST(NamesE2e, UploadLogsWhatWindowsReallyStored) {
  if (!UnderWine()) GTEST_SKIP() << "the PC's name rules are the Windows build's";
  TempDir scratch;
  const std::string log = scratch.Path("quaylink.log");
  SessionOptions options;
  options.extra_settings = "[General]\nLog=1\nLogfile=" + WindowsPath(log) + "\n";
  PtySession session(options);
  session.ReadGreeting();
  for (const char* name : {"x.txt.", "y.txt ", "nul"}) {
    session.Send("upload\r");
    session.ReadUntil("Waiting for upload\r\n");
    session.Send(transfer::Header(name) + "hello" + transfer::FileEnd());
    EXPECT_NE(session.ReadUntil(kPrompt).find(kPrompt), std::string::npos) << name;
  }
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
  EXPECT_EQ(session.drive().ReadFile("x.txt"), "hello");
  EXPECT_EQ(session.drive().ReadFile("y.txt"), "hello");
  std::ifstream in(log, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const char* line :
       {"UPLOAD x.txt: 5 bytes stored, file kept", "UPLOAD y.txt: 5 bytes stored, file kept",
        "UPLOAD nul: nothing stored (5 bytes went to a device)"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

}  // namespace
}  // namespace quaylink::testing

// LIST and DIR on the real server over a pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/support/pty_session_posix.h"

namespace quaylink::testing {
namespace {

// Runs a live server session against a temporary drive: each test lays out files with chosen
// names, sizes or times, reads the greeting, types commands and checks the reply. Exact
// comparisons run through the prompt, so a missing or extra byte shows. The paging test sends its
// keys by hand, since no prompt comes while a listing waits. Every test ends by quitting and
// expecting exit status 0, so a server that died on the way fails it.
constexpr char kPrompt[] = "\rC:\\>";

// `text` filled with blanks to one column of 24.
std::string Col(const std::string& text) {
  // The text may have at most 24 characters, because the subtraction is unsigned and would wrap.
  // "sub" gets 21 blanks.
  return text + std::string(24 - text.size(), ' ');
}

TEST(ListingsE2e, DirListsEntriesInColumns) {
  PtySession session;
  TempDir& drive = session.drive();
  drive.WriteFile("readme.txt", std::string(1234, 'r'));
  SetLocalTime(drive.Path("readme.txt"), 1999, 1, 16, 15, 7, 8);
  drive.MakeDirectory("sub");
  drive.WriteFile(".profile", "hidden by its dot");
  drive.WriteFile("sub/inner.doc", "");
  // The directory's time is set after inner.doc is made, because making an entry renews the
  // directory's own time. Midnight is expected to show as a date alone.
  SetLocalTime(drive.Path("sub"), 1999, 1, 16, 0, 0, 0);
  SetLocalTime(drive.Path("sub/inner.doc"), 2001, 12, 3, 9, 5, 0);
  session.ReadGreeting();
  EXPECT_EQ(WithoutWindowsDirectory(session.Ask("dir")),
            "\r\n\f\f" + Col("readme.txt") +
                Col(PerPlatform("1/16/99 3:07:08 pm", "1/16/1999 3:07:08 PM")) + Col("1234") +
                "\r\n" + Col("sub") + Col(PerPlatform("1/16/99", "1/16/1999")) + "[dir]\r\n" +
                kPrompt);
  EXPECT_EQ(session.Ask("DIR SUB\\*.DOC"),
            "\r\n\f\f" + Col("inner.doc") +
                Col(PerPlatform("12/3/01 9:05:00 am", "12/3/2001 9:05:00 AM")) + Col("0") + "\r\n" +
                kPrompt);
  EXPECT_EQ(session.Ask("dir *.none"), std::string("\r\n\f\f") + kPrompt);
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST(ListingsE2e, DirPagesAndPauseKeys) {
  PtySession session;
  // Twenty names, f10 to f29, at seven lines a page: f10 to f16, f17 to f23, then f24 to f29.
  for (int i = 10; i < 30; ++i) session.drive().WriteFile("f" + std::to_string(i), "");
  session.ReadGreeting();
  session.Send("dir\r");
  std::string page = session.ReadUntil("f16" + std::string(21, ' '));
  page += session.ReadUntil("\r\n");
  EXPECT_EQ(session.ReadFor(300), "") << "no eighth line before a key";
  session.Send(" ");
  session.ReadUntil("f23");
  session.ReadUntil("\r\n");
  EXPECT_EQ(session.ReadFor(300), "");
  session.Send("\x1bR");  // the rest without pauses
  std::string rest = session.ReadUntil(kPrompt);
  EXPECT_NE(rest.find("f29"), std::string::npos) << rest;

  session.Send("dir\r");
  session.ReadUntil("f16");
  session.ReadUntil("\r\n");
  session.Send("\x1b\x1b");  // stop
  // Equality rather than a search: an f17 line sent after the stop would come before the prompt
  // and fail here.
  EXPECT_EQ(session.ReadUntil(kPrompt), kPrompt);
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST(ListingsE2e, ListShowsTextFile) {
  PtySession session;
  TempDir& drive = session.drive();
  // The literal is split after \x1a because the "af" of "after" would be read as more hex digits.
  // LIST is expected to drop leading blanks and tabs, the empty line, each w past the 78th and
  // everything from Ctrl-Z on, but to keep trailing blanks.
  drive.WriteFile("notes.txt", "  Title\r\n\r\n\tindented  \r\nunix\nlines\r" +
                                   std::string(100, 'w') + "\r\n\x1a" + "after ctrl-z\r\n");
  session.ReadGreeting();
  EXPECT_EQ(session.Ask("list"), std::string("\r\n") + kPrompt);
  EXPECT_EQ(session.Ask("list missing.txt"), std::string("\r\nOpen failed.\r\n") + kPrompt);
  // An LF ends a line too on POSIX, the host's text convention.
  EXPECT_EQ(session.Ask("LIST NOTES.TXT"), "\r\n\f\fTitle\r\nindented  \r\n" +
                                               PerPlatform("unix\r\nlines\r\n", "unix\nlines\r\n") +
                                               std::string(78, 'w') + "\r\n" + kPrompt);
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

// Files and names that must not upset a listing.
TEST(ListingsE2e, OddEntriesAndNames) {
  PtySession session;
  TempDir& drive = session.drive();
  drive.WriteFile("ancient", "");
  // Seconds are expected rounded down to an even number: 3 shows as 02 here, and 7 in the next
  // file as 06.
  SetLocalTime(drive.Path("ancient"), 1970, 1, 2, 10, 0, 3);
  drive.WriteFile("future", "");
  SetLocalTime(drive.Path("future"), 2200, 3, 4, 5, 6, 7);
  drive.WriteFile("sparse", "");
  // 5 << 30 is 5368709120, more than 32 bits hold; off_t{5} keeps the shift from being done in
  // int. The time is set afterwards because truncate changes it.
  ASSERT_EQ(truncate(drive.Path("sparse").c_str(), off_t{5} << 30), 0);
  SetLocalTime(drive.Path("sparse"), 2000, 2, 29, 12, 0, 0);
  drive.MakeDirectory("locked");
  drive.WriteFile("locked/inside", "");
  // The mode is cleared only after the file inside is made, since an ordinary user could not
  // create it any more.
  chmod(drive.Path("locked").c_str(), 0);
  // Under wine the host spells the PC's code-page-1252 names in UTF-8.
  drive.WriteFile(PerPlatform("\xe9t\xe9 \x01.txt", "\xc3\xa9t\xc3\xa9 \x01.txt"), "hot\r\n");
  session.ReadGreeting();

  std::string listing = session.Ask("dir");
  EXPECT_NE(
      listing.find(Col("ancient") + Col(PerPlatform("1/2/70 10:00:02 am", "1/2/1970 10:00:02 AM")) +
                   Col("0") + "\r\n"),
      std::string::npos)
      << listing;
  EXPECT_NE(
      listing.find(Col("future") + Col(PerPlatform("3/4/00 5:06:06 am", "3/4/2200 5:06:06 AM")) +
                   Col("0") + "\r\n"),
      std::string::npos)
      << listing;
  EXPECT_NE(listing.find(Col("sparse") +
                         Col(PerPlatform("2/29/00 12:00:00 pm", "2/29/2000 12:00:00 PM")) +
                         Col("5368709120") + "\r\n"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find(Col("locked")), std::string::npos) << listing;
  // A name holding a byte below 32 does not exist on POSIX; Windows lists it
  // but opens no such name.
  EXPECT_EQ(listing.find(Col("\xe9t\xe9 \x01.txt")) != std::string::npos, UnderWine()) << listing;

  // A search inside the unreadable directory ends cleanly (root may still
  // read it; anyone else finds nothing).
  std::string inside = session.Ask("dir locked\\*.*");
  EXPECT_EQ(inside.compare(0, 4, "\r\n\f\f"), 0) << inside;
  EXPECT_TRUE(inside == std::string("\r\n\f\f") + kPrompt ||
              inside.find(Col("inside")) != std::string::npos)
      << inside;

  // \xc9 is the capital of \xe9 in code page 1252, so this is the name from above in upper case.
  EXPECT_EQ(session.Ask("list \xc9T\xc9 \x01.TXT"), std::string("\r\nOpen failed.\r\n") + kPrompt);
  const std::string long_name(5000, 'n');
  EXPECT_EQ(session.Ask("list " + long_name), std::string("\r\nOpen failed.\r\n") + kPrompt);
  EXPECT_EQ(session.Ask("dir " + long_name), std::string("\r\n\f\f") + kPrompt);
  EXPECT_EQ(session.Ask("list a\x02\x03"
                        "b"),
            std::string("\r\nOpen failed.\r\n") + kPrompt);
  EXPECT_EQ(session.Ask("dir a\x02\x03*"), std::string("\r\n\f\f") + kPrompt);
  EXPECT_EQ(session.Ask("list \x80\xff"), std::string("\r\nOpen failed.\r\n") + kPrompt);
  EXPECT_EQ(session.Ask("list *?"), std::string("\r\nOpen failed.\r\n") + kPrompt);
  // Patterns of only "*" and "?" list what they match and end.
  for (const char* pattern : {"*", "?", "*?*", "???????", "**??**"}) {
    std::string out = session.Ask(std::string("dir ") + pattern);
    EXPECT_EQ(out.compare(0, 4, "\r\n\f\f"), 0) << pattern;
    EXPECT_EQ(out.substr(out.size() - 5), kPrompt) << pattern;
  }
  std::string seven = session.Ask("dir ???????");
  // Offset 4 is just past CR LF and two form feeds, so "ancient", exactly seven letters long, must
  // be the first entry.
  EXPECT_EQ(seven.find("ancient"), 4u) << seven;
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

}  // namespace
}  // namespace quaylink::testing

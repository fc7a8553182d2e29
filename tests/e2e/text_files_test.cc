// LIST of text files as each host writes them: the POSIX build also ends a
// line at LF (the host's own convention), the Windows build keeps the PC's
// rule (CR ends a line, LF is a byte of it); and files whose size is mostly
// holes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/pty_session_posix.h"

namespace quaylink::testing {
namespace {

constexpr char kPrompt[] = "\rC:\\>";

TEST(TextFilesE2e, LineEndsOfEachConventionOnEachBuild) {
  const std::string w100(100, 'w');
  const std::string w78(78, 'w');
  struct Case {
    const char* what;
    std::string content;
    std::string posix;
    std::string windows;
  } cases[] = {
      {"LF", "one\ntwo\n  three\n", "one\r\ntwo\r\nthree\r\n", "one\ntwo\n  three\n\r\n"},
      {"CR LF", "one\r\ntwo\r\n", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"CR", "one\rtwo\r", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"mixed", "dos\r\nunix\nmac\rend", "dos\r\nunix\r\nmac\r\nend\r\n",
       "dos\r\nunix\nmac\r\nend\r\n"},
      // One CR after an LF is consumed with it; blank lines are skipped.
      {"LF CR", "a\n\rb\n\r\n\nc", "a\r\nb\r\nc\r\n", "a\n\r\nb\n\r\nc\r\n"},
      {"LF and Ctrl-Z",
       "a\nb\x1a"
       "c\n",
       "a\r\nb\r\n", "a\nb\r\n"},
      {"a long line", w100 + "\nnext\n", w78 + "\r\nnext\r\n", w78 + "\r\n"},
  };
  for (const Case& c : cases) {
    PtySession session;
    session.drive().WriteFile("text.txt", c.content);
    session.ReadGreeting();
    EXPECT_EQ(session.Ask("list text.txt"), "\r\n\f\f" + PerPlatform(c.posix, c.windows) + kPrompt)
        << c.what;
    session.Send("quit\r");
    EXPECT_EQ(session.WaitExit(), 0);
  }
}

// A file of 1 TiB that is nearly all hole: the lines around the holes are
// listed at once, the holes are never read (reading them would take hours),
// also where a hole lies in the part of a line beyond its 78 shown bytes.
TEST(TextFilesE2e, HolesOfASparseFileAreSkippedUnread) {
  if (UnderWine()) GTEST_SKIP() << "the Windows build reads holes as the PC does";
  PtySession session;
  const std::string path = session.drive().Path("sparse.txt");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const off_t gib = off_t{1} << 30;
  const std::string start = "first\r\n" + std::string(100, 'y');
  const std::string middle = "\r\nmiddle\r\n";
  const std::string end = "last\r\n";
  ASSERT_EQ(pwrite(fd, start.data(), start.size(), 0), static_cast<ssize_t>(start.size()));
  ASSERT_EQ(pwrite(fd, middle.data(), middle.size(), 256 * gib),
            static_cast<ssize_t>(middle.size()));
  ASSERT_EQ(pwrite(fd, end.data(), end.size(), 512 * gib), static_cast<ssize_t>(end.size()));
  ASSERT_EQ(ftruncate(fd, 1024 * gib), 0);
  off_t data = lseek(fd, 1 << 20, SEEK_DATA);
  close(fd);
  if (data < 256 * gib - (1 << 20)) GTEST_SKIP() << "the drive's file system keeps no holes";
  session.ReadGreeting();
  EXPECT_EQ(session.Ask("list sparse.txt", kPrompt, 10000),
            "\r\n\f\ffirst\r\n" + std::string(78, 'y') + "\r\nmiddle\r\nlast\r\n" + kPrompt);
  session.Send("quit\r");
  EXPECT_EQ(session.WaitExit(), 0);
}

}  // namespace
}  // namespace quaylink::testing

// The server's start, its command loop and its fatal failures, on the real
// binary over a pseudo-terminal.
#include <gtest/gtest.h>

#include "tests/support/pty_session_posix.h"

namespace quaylink::testing {
namespace {

const char kGreeting[] = "\f\f\a--- Quaylink,1.3, 1999-01-16 ---\r\n\rC:\\>";

TEST(Startup, GreetsAnswersHelpAndQuits) {
  PtySession session;
  EXPECT_EQ(session.ReadGreeting(), kGreeting);
  session.Send("help\r");
  std::string page1 = session.ReadUntil("from the host\r\n");
  EXPECT_EQ(page1.substr(0, 8), "help\r\n\f\f");
  // The help waits for one byte before its second page.
  EXPECT_EQ(session.ReadFor(300), "");
  session.Send(" ");
  std::string page2 = session.ReadUntil(">");
  EXPECT_EQ(page2.substr(0, 2), "\f\f");
  EXPECT_NE(page2.find("UPLOAD                - sends a file to the pc\r\n\rC:\\>"),
            std::string::npos);
  session.Send("QUIT\r");
  EXPECT_EQ(session.ReadUntil("Bye\r\n"), "QUIT\r\nBye.\rC:\\>Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST(Startup, HaltEndsLikeQuit) {
  PtySession session;
  session.ReadGreeting();
  session.Send("halt\r");
  EXPECT_EQ(session.ReadUntil("Bye\r\n"), "halt\r\nBye.\rC:\\>Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST(Startup, StartsInTheHostDirectoryItWasStartedIn) {
  SessionOptions options;
  options.start_in = "retro/Games";
  options.extra_settings = "[General]\nInitialdirectory=\n";
  PtySession session(options);
  EXPECT_EQ(session.ReadGreeting(),
            "\f\f\a--- Quaylink,1.3, 1999-01-16 ---\r\n\rC:\\retro\\Games>");
}

TEST(Startup, InitialDirectorySetting) {
  SessionOptions options;
  options.extra_settings = "[General]\nInitialdirectory=C:\\data\n";
  options.prepare_drive = [](TempDir& drive) { drive.MakeDirectory("Data"); };
  PtySession session(options);
  // Windows keeps the directory as it was named; the POSIX drive view shows the host's case.
  EXPECT_EQ(session.ReadGreeting(), std::string("\f\f\a--- Quaylink,1.3, 1999-01-16 ---\r\n\r") +
                                        (UnderWine() ? "C:\\data>" : "C:\\Data>"));
}

TEST(Startup, DeviceLossEndsWithReadFileFailed) {
  PtySession session;
  session.ReadGreeting();
  session.Send("di");
  session.ReadUntil("di");
  session.pty().Hangup();
  EXPECT_EQ(session.WaitExit(2000), 1);
  EXPECT_EQ(session.FatalMessage(), "ReadFile failed");
}

TEST(Startup, LongLineWithoutCarriageReturnIsCapped) {
  PtySession session;
  session.ReadGreeting();
  std::string chunk(64 * 1024, 'x');
  size_t echoed = 0;
  // 10 MB typed without CR: only the first 4096 bytes are echoed.
  for (int i = 0; i < 160; ++i) {
    session.Send(chunk);
    echoed += session.ReadFor(0).size();
  }
  session.Send("\r");
  std::string rest = session.ReadUntil("\r\n\rC:\\>", 20000);
  echoed += rest.size() - 7;
  EXPECT_EQ(echoed, 4096u);
  session.Send("quit\r");
  session.ReadUntil("Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
}

// Each case: settings that make the port set-up fail, the message, and on
// POSIX the cause after it ("{SETTINGS}" the settings file; a cause ending in
// "..." is a beginning).
TEST(Startup, PortFailuresEndWithTheirMessageAndCauseAndStatusOne) {
  TempDir scratch;
  scratch.WriteFile("plain-file", "not a terminal");
  scratch.MakeDirectory("a-directory");
  const std::string pty = "[Devices]\nCOM2={DEVICE}\n";
  struct Case {
    std::string settings;
    std::string message;
    std::string cause;
  } cases[] = {
      // A port above COM9: for COM1 to COM9 that a wine prefix maps to
      // nothing (a link to a missing device included), wine falls back on
      // /dev/ttyS0 to /dev/ttyS8, so the outcome would depend on the serial
      // ports of the machine the tests run on.
      {"[Comport]\nPort=12\n[Devices]\nCOM12=" + scratch.Path("missing"), "Invalid handle",
       scratch.Path("missing") + " (COM12): No such file or directory"},
      {"[Devices]\nCOM2=" + scratch.Path("a-directory"), "Invalid handle",
       scratch.Path("a-directory") + " (COM2): Is a directory"},
      {"[Devices]\nCOM2=" + scratch.Path("plain-file"), "Setup failed",
       scratch.Path("plain-file") + " (COM2): not a terminal device"},
      // COM7 is no device here.
      {"[Comport]\nPort=7\n" + pty, "Invalid handle", "/dev/ttyS6 (COM7): ..."},
      {"[Comport]\nPort=-1\n" + pty, "Invalid handle", "COM-1: names no serial device"},
      {"[Comport]\nParity=X\n" + pty, "BuildCommDCB failed",
       "\"parity=X\" (from Parity=X in {SETTINGS})"},
      {"[Comport]\nBits=9\n" + pty, "BuildCommDCB failed",
       "\"data=9\" (from Bits=9 in {SETTINGS})"},
      {"[Comport]\nSpeed=fast\nParity=N stop=3\n" + pty, "BuildCommDCB failed",
       "\"stop=3\" (from Parity=N stop=3 in {SETTINGS})"},
  };
  for (const Case& c : cases) {
    SessionOptions options;
    options.settings_text = c.settings;
    PtySession session(options);
    EXPECT_EQ(session.WaitExit(3000), 1) << c.settings;
    EXPECT_EQ(session.FatalMessage(), c.message) << c.settings;
    EXPECT_EQ(session.ReadFor(100), "") << "nothing reaches the line: " << c.settings;
    std::string cause = session.FatalCause();
    if (UnderWine()) {
      EXPECT_NE(cause, "") << c.settings;  // the system's words, below the fixed text
      continue;
    }
    std::string expected = c.cause;
    const std::string kSettings = "{SETTINGS}";
    if (size_t at = expected.find(kSettings); at != std::string::npos) {
      expected.replace(at, kSettings.size(), session.settings_dir().Path("QUAYLINK.INI"));
    }
    if (expected.size() > 3 && expected.compare(expected.size() - 3, 3, "...") == 0) {
      expected.resize(expected.size() - 3);
      cause.resize(std::min(cause.size(), expected.size()));
    }
    EXPECT_EQ(cause, expected) << c.settings;
  }
}

// A start that fails at the port is logged as that failure, with its cause
// and what the start would have served; no "start:" line claims a start.
TEST(Startup, ALineThatCannotBeOpenedIsLoggedAsAFailedStart) {
  if (UnderWine()) GTEST_SKIP() << "the Windows log's place is the event log's";
  TempDir scratch;
  SessionOptions options;
  options.settings_text = "[Devices]\nCOM2=" + scratch.Path("missing") + "\n[General]\nLog=1\n";
  PtySession session(options);
  EXPECT_EQ(session.WaitExit(3000), 1);
  std::string log = session.StandardError();
  EXPECT_EQ(log.find("start: "), std::string::npos) << log;
  std::string failed = "start failed: " + scratch.Path("missing") +
                       " (COM2), 2400 baud, settings " +
                       session.settings_dir().Path("QUAYLINK.INI") + "; ";
  size_t at = log.find(failed);
  ASSERT_NE(at, std::string::npos) << log;
  std::string line = log.substr(at, log.find('\n', at) - at);
  std::string cause =
      ": Invalid handle: " + scratch.Path("missing") + " (COM2): No such file or directory";
  ASSERT_GE(line.size(), cause.size()) << line;
  EXPECT_EQ(line.substr(line.size() - cause.size()), cause) << line;
}

TEST(Startup, SettingsFileWithJunkStillServes) {
  std::string junk;
  for (int i = 0; i < 50000; ++i) {
    char c = static_cast<char>((static_cast<unsigned>(i) * 2654435761u) >> 24);
    junk.push_back(c == '[' ? ' ' : c);  // no stray section headers
  }
  SessionOptions options;
  options.settings_text = junk + "\n[Devices]\nCOM2={DEVICE}\n[Drives]\nC={DRIVE}\n";
  PtySession session(options);
  EXPECT_EQ(session.ReadGreeting(), kGreeting);
  session.Send("quit\r");
  session.ReadUntil("Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
}

}  // namespace
}  // namespace quaylink::testing

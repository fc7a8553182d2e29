// quaylink-term against the real server: the unattended --put and --get, the
// interactive terminal with its local terminal handling, and the demo.
//
// The server runs on one pseudo-terminal (PtySession), quaylink-term on a
// second one; a relay thread here copies between the two master sides, so
// each program has a serial device of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_session_posix.h"
#include "tests/support/term_harness_posix.h"

namespace quaylink::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The server on one pty, a second pty for quaylink-term, the relay between.
class TermTest : public ::testing::Test {
 protected:
  // Static, so that the constructor can call it while the members are still being built.
  static SessionOptions ServerOptions() {
    SessionOptions options;
    options.comport = "Polltimeout=0\n";
    return options;
  }
  // The greeting is read straight from the server's master before the relay exists. Once the relay
  // runs it reads that same master, and a direct read would compete with it for bytes. Taking the
  // greeting here also keeps it out of the output of the terminal under test.
  TermTest() : session(ServerOptions()) {
    EXPECT_NE(session.ReadGreeting().find(">"), std::string::npos);
    relay = std::make_unique<Relay>(session.pty().master(), line.master());
  }

  // The slave side of the second pseudo-terminal, which is quaylink-term's end. The server's own
  // device belongs to session and is not given to the terminal.
  std::string Device() const { return line.slave_path(); }

  TempDir local;  // the remote computer's folder
  PtySession session;
  PtyPair line;
  // Declared last and so destroyed first, while the two masters it copies between are still there.
  // It is a pointer so that a test can stop the copying with reset() and start it again, even on
  // another line.
  std::unique_ptr<Relay> relay;
};

// Starts with the bytes 0 to 255 in order, so that control bytes, NUL and Esc are certain to
// occur, and fills up with random ones. A size below 256 still gives 256 bytes.
std::string AllBytes(size_t size) {
  // The fixed seed makes equal sizes give equal data, so a test may call this again for the
  // expected content instead of keeping a copy. A shorter result is also a prefix of a longer one,
  // down to 256 bytes.
  std::mt19937 random(7);
  std::string data;
  for (int i = 0; i < 256; ++i) data.push_back(static_cast<char>(i));
  while (data.size() < size) data.push_back(static_cast<char>(random() & 0xff));
  return data;
}

TEST_F(TermTest, PutSendsAFileThePcStoresByteForByte) {
  std::string data = AllBytes(200000);
  local.WriteFile("photo.raw", data);
  Term term({"--put", local.Path("photo.raw"), Device()}, local);
  // The exit status is awaited before the drive is read, so the comparison sees the finished file
  // and not one still growing.
  ASSERT_EQ(term.Wait(30000), 0) << term.Errors();
  EXPECT_EQ(session.drive().ReadFile("photo.raw"), data);
  EXPECT_NE(term.Errors().find("sent photo.raw: 200000 bytes"), std::string::npos) << term.Errors();
  EXPECT_NE(term.Output().find("Waiting for upload\r\n"), std::string::npos);
}

TEST_F(TermTest, PutReportsWhatThePcCouldNotStore) {
  session.drive().WriteFile("locked.txt", "keep");
  // The read-only mode is what makes the store fail on the PC. The old content is compared further
  // down, to show that the refused upload did not empty the file either.
  chmod(session.drive().Path("locked.txt").c_str(), 0444);
  local.WriteFile("locked.txt", "new text");
  Term term({"--put", local.Path("locked.txt"), Device()}, local);
  EXPECT_EQ(term.Wait(20000), 1);
  EXPECT_NE(term.Errors().find("the PC could not store locked.txt"), std::string::npos)
      << term.Errors();
  EXPECT_EQ(session.drive().ReadFile("locked.txt"), "keep");

  // A file that cannot be read here fails before anything is typed.
  Term missing({"--put", local.Path("nothing.txt"), Device()}, local);
  EXPECT_EQ(missing.Wait(5000), 1);
  EXPECT_EQ(missing.Output(), "");
}

TEST_F(TermTest, GetStoresOneFileBesideAnExistingOneOfThatName) {
  std::string data = AllBytes(5000);
  session.drive().WriteFile("report.txt", data);
  local.WriteFile("report.txt", "mine");
  Term term({"--get", "report.txt", "--download-dir", local.path(), Device()}, local);
  // The limit has to cover the 15 seconds that the PC announces before it starts sending, on top
  // of the transfer itself.
  ASSERT_EQ(term.Wait(40000), 0) << term.Errors();
  EXPECT_EQ(local.ReadFile("report.txt"), "mine");
  EXPECT_EQ(local.ReadFile("report.txt.1"), data);
  EXPECT_NE(term.Errors().find("report.txt exists already; storing this one as report.txt.1"),
            std::string::npos)
      << term.Errors();
  EXPECT_NE(term.Output().find("starts in 15 seconds."), std::string::npos);
}

TEST_F(TermTest, GetFetchesABatchAndSkipsWhatThePcCannotOpen) {
  session.drive().MakeDirectory("sub");
  session.drive().WriteFile("sub/a.txt", "alpha");
  // The length is given because the text holds a NUL: built from the bare literal, the string
  // would end after the Esc and be one byte long instead of three.
  session.drive().WriteFile("sub/b.txt", std::string("\x1b\x00\xff", 3));
  // A directory whose name matches *.txt, so the pattern picks up something that cannot be opened
  // as a file. The PC answers "File not found." for it, and the run must still end with status 0
  // and both real files.
  session.drive().MakeDirectory("sub/folder.txt");
  // The answer to this CHDIR is left on the line: quaylink-term finds a stale
  // prompt there before its own command's answer.
  relay.reset();
  session.Send("chdir sub\r");
  relay = std::make_unique<Relay>(session.pty().master(), line.master());
  // No --download-dir is given here. The files are expected in local all the same, whose path goes
  // in as the last argument.
  Term term({"--get", "*.txt", Device()}, local, -1, local.path());
  ASSERT_EQ(term.Wait(40000), 0) << term.Errors();
  EXPECT_EQ(local.ReadFile("a.txt"), "alpha");
  EXPECT_EQ(local.ReadFile("b.txt"), std::string("\x1b\x00\xff", 3));
  EXPECT_FALSE(local.Exists("folder.txt"));
  EXPECT_NE(term.Output().find("File not found.\r\n"), std::string::npos);
}

TEST_F(TermTest, GetFailsFastWhenThereIsNothingToFetch) {
  struct Case {
    const char* what;
    std::string pattern;
  } cases[] = {{"a missing name", "absent.txt"}, {"a pattern matching nothing", "*.none"}};
  for (const Case& c : cases) {
    Term term({"--get", c.pattern, Device()}, local, -1, local.path());
    // Ten seconds is less than the 15 an announced download waits, so a run that sat through the
    // announcement would still be going and Wait would give -1 instead of 1.
    EXPECT_EQ(term.Wait(10000), 1) << c.what << ": " << term.Errors();
    EXPECT_NE(term.Errors().find("the PC"), std::string::npos) << c.what << ": " << term.Errors();
  }
  // A pattern of blanks is a mistake on the command line and gives status 2, unlike a name the PC
  // does not have, which gives 1.
  Term usage({"--get", "  ", Device()}, local);
  EXPECT_EQ(usage.Wait(5000), 2);
}

TEST_F(TermTest, TerminalIsRawWhileItRunsAndRestoredOnEveryWayOut) {
  struct Case {
    const char* what;
    int signal;  // 0: leave with Ctrl-]
    int status;
  } cases[] = {{"Ctrl-]", 0, 0}, {"SIGTERM", SIGTERM, 1}, {"SIGHUP", SIGHUP, 1}};
  session.drive().WriteFile("readme.txt", "hello");
  for (const Case& c : cases) {
    // This pty plays the user's own terminal, apart from the serial line. The test holds the
    // master, through which it types and also reads the terminal settings the program makes on the
    // slave.
    PtyPair keyboard;
    termios cooked{};
    ASSERT_EQ(tcgetattr(keyboard.master(), &cooked), 0);
    // The three flags are switched on explicitly, so that raw mode differs from the starting state
    // in each of them and the comparison at the end cannot pass by chance.
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    ASSERT_EQ(tcsetattr(keyboard.master(), TCSANOW, &cooked), 0);
    // O_NOCTTY keeps this pty from becoming the controlling terminal of the test process.
    int terminal = open(keyboard.slave_path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    Term term({Device()}, local, terminal);
    close(terminal);

    termios now{};
    auto deadline = Clock::now() + std::chrono::seconds(5);
    // The program switches to raw mode some time after it starts. Typing earlier would let the
    // line discipline hold, echo and edit the keys, so the test polls until ICANON is gone, for at
    // most five seconds.
    do {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      tcgetattr(keyboard.master(), &now);
    } while ((now.c_lflag & ICANON) && Clock::now() < deadline);
    EXPECT_FALSE(now.c_lflag & (ICANON | ECHO | ISIG)) << c.what;

    // Backspace goes as DEL; the PC echoes its deletion.
    std::string typed = "dix\b";
    // Four bytes go out: d, i, x and Backspace. The echo of the deletion is back, blank, back,
    // which wipes the x. The "r" and Enter that follow complete the line to "dir", and the listing
    // with readme shows that the PC took it as that.
    ASSERT_EQ(write(keyboard.master(), typed.data(), typed.size()), 4);
    EXPECT_TRUE(term.WaitForOutput("dix\b \b")) << c.what << ": " << term.Output();
    ASSERT_EQ(write(keyboard.master(), "r\r", 2), 2);
    EXPECT_TRUE(term.WaitForOutput("readme")) << c.what << ": " << term.Output();

    if (c.signal == 0) {
      ASSERT_EQ(write(keyboard.master(), "\x1d", 1), 1);
    } else {
      // Status 1 after a signal means that the program caught it and ended by itself. A process
      // killed outright would have no chance to put the terminal settings back.
      term.Signal(c.signal);
    }
    EXPECT_EQ(term.Wait(5000), c.status) << c.what;
    // The settings can still be read after the program has gone, because the test keeps the master
    // open.
    ASSERT_EQ(tcgetattr(keyboard.master(), &now), 0);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), cooked.c_lflag & (ICANON | ECHO | ISIG))
        << c.what;
  }
}

TEST_F(TermTest, TerminalStoresDownloadsAndSendsAnUploadOnTheSendKey) {
  session.drive().WriteFile("logo.bin", AllBytes(600));
  local.WriteFile("notes.txt", "line one\r\n\x1b line two\r\n");
  Term term({"--download-dir", local.path(), Device()}, local);
  // The send key does nothing until the PC waits for a file.
  term.Type("\x15");
  term.Type("download logo.bin\r");
  ASSERT_TRUE(term.WaitForOutput("starts in 15 seconds.\r\n"));
  // Allows for the 15 announced seconds and the transfer. If the time runs out the loop just ends,
  // and the checks at the end of the test report what is absent.
  auto deadline = Clock::now() + std::chrono::seconds(25);
  // The file exists from its header on; the download has ended when the
  // terminal reports it (a slower PC, as under wine, is still sending).
  while (term.Errors().find("stored logo.bin") == std::string::npos && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  term.Type("upload\r");
  ASSERT_TRUE(term.WaitForOutput("Waiting for upload\r\n"));
  // Ctrl-U makes the terminal ask for a path, and the newline ends the answer. This is the same
  // key as at the start of the test, but now the PC is waiting for a file.
  term.Type("\x15" + local.Path("notes.txt") + "\n");
  deadline = Clock::now() + std::chrono::seconds(10);
  // 22 is the full length of notes.txt: 8 for "line one", 2 for its line end, 1 for the Esc, 9 for
  // " line two" and 2 for the last line end. Leaving before that could cut the upload short.
  while (session.drive().ReadFile("notes.txt").size() < 22 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  term.Type("\x1d");
  EXPECT_EQ(term.Wait(5000), 0);
  EXPECT_EQ(local.ReadFile("logo.bin"), AllBytes(600));
  EXPECT_EQ(session.drive().ReadFile("notes.txt"), "line one\r\n\x1b line two\r\n");
  std::string errors = term.Errors();
  EXPECT_NE(errors.find("the PC is not waiting for a file"), std::string::npos) << errors;
  EXPECT_NE(errors.find("stored logo.bin: 600 bytes"), std::string::npos) << errors;
  EXPECT_NE(errors.find("sent notes.txt: 22 bytes"), std::string::npos) << errors;
  // The frame never reached the PC's command loop as typed text.
  EXPECT_EQ(term.Output().find("notes.txt"), std::string::npos);
}

TEST_F(TermTest, TerminalEndsWhenTheLineGoesAwayWithoutReconnect) {
  Term term({"--no-reconnect", Device()}, local);
  term.Type("dir\r");
  ASSERT_TRUE(term.WaitForOutput(">"));
  // The relay is stopped first, so that its thread no longer uses the master when the line is hung
  // up.
  relay.reset();
  line.Hangup();
  EXPECT_EQ(term.Wait(5000), 1);
  EXPECT_NE(term.Errors().find("the line has gone away"), std::string::npos) << term.Errors();
}

TEST_F(TermTest, TerminalWaitsForTheDeviceToComeBackUnderTheSameName) {
  // A stable name for the device, as /dev/serial/by-id gives one.
  std::string name = local.Path("by-id-adapter");
  // The terminal is given the link and not the pty's own path. The link can later point to another
  // pty, while the name the program knows stays the same.
  ASSERT_EQ(symlink(Device().c_str(), name.c_str()), 0);
  Term term({name}, local);
  term.Type("dir\r");
  ASSERT_TRUE(term.WaitForOutput(">"));
  relay.reset();
  line.Hangup();
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (term.Errors().find("has gone away; waiting") == std::string::npos &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(term.Errors().find(name + " has gone away; waiting for it to come back"),
            std::string::npos)
      << term.Errors();
  EXPECT_EQ(term.Wait(0), -1);  // still running

  // The adapter comes back as another pty under the same name.
  PtyPair back;
  // The old link has to go first, since symlink() fails when the name exists.
  ASSERT_EQ(unlink(name.c_str()), 0);
  ASSERT_EQ(symlink(back.slave_path().c_str(), name.c_str()), 0);
  relay = std::make_unique<Relay>(session.pty().master(), back.master());
  deadline = Clock::now() + std::chrono::seconds(5);
  while (term.Errors().find("is back") == std::string::npos && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_NE(term.Errors().find(name + " is back; connected again"), std::string::npos)
      << term.Errors();
  // Created only after the reconnection, so its name in the output can come only from a listing
  // over the new line and not from the first DIR.
  session.drive().WriteFile("after.txt", "x");
  term.Type("dir\r");
  EXPECT_TRUE(term.WaitForOutput("after.txt")) << term.Output();
  term.Type("\x1d");
  EXPECT_EQ(term.Wait(5000), 0);
  // The relay belongs to the fixture and would outlive the local pty back, whose master it reads.
  // It is stopped here, before back is destroyed at the end of the test.
  relay.reset();
}

TEST_F(TermTest, FrameBytesInAListingAreShownAsTextAndStoreNothing) {
  const std::string esc = "\x1b";
  // The file holds a whole frame: Esc N and a name, Esc F and the data, Esc E. It arrives through
  // LIST and not DOWNLOAD, so the terminal must not take it for a file.
  session.drive().WriteFile("trap.txt",
                            "before " + esc + "N.bashrc" + esc + "Fevil" + esc + "E after\r\n");
  Term term({"--download-dir", local.path(), Device()}, local, -1, local.path());
  term.Type("list trap.txt\r");
  // "after" stands behind the frame's end, so once it is shown the whole frame has passed through
  // the terminal.
  ASSERT_TRUE(term.WaitForOutput("after")) << term.Output();
  term.Type("\x1d");
  EXPECT_EQ(term.Wait(5000), 0);
  EXPECT_NE(term.Output().find("N.bashrc"), std::string::npos) << term.Output();
  for (const char* name : {".bashrc", "_bashrc", "download"}) {
    EXPECT_FALSE(local.Exists(name)) << name;
  }
  EXPECT_EQ(term.Errors().find("stored"), std::string::npos) << term.Errors();
}

TEST_F(TermTest, AnUploadThatSendsNothingStillEndsAndThePcIsBackAtItsPrompt) {
  struct Case {
    const char* what;
    std::string keys;
    std::string told;
  } cases[] = {
      {"Ctrl-C while UPLOAD waits", "\x03", "the PC's UPLOAD ends with an empty frame"},
      {"Ctrl-U, then Ctrl-C", "\x15\x03", "the PC's UPLOAD ends with an empty frame"},
      // The question comes again after a path that leads nowhere.
      {"Ctrl-U, a file that cannot be read, then Ctrl-C", "\x15/nonexistent/file\n\x03",
       "cannot send /nonexistent/file"},
  };
  session.drive().WriteFile("marker.txt", "m");
  for (const Case& c : cases) {
    TempDir outputs;  // each run's own, never a file of the run before
    Term term({Device()}, outputs);
    term.Type("upload\r");
    ASSERT_TRUE(term.WaitForOutput("Waiting for upload\r\n")) << c.what;
    auto deadline = Clock::now() + std::chrono::seconds(5);
    // The hint goes to the error stream and "Waiting for upload" to the output, so seeing one does
    // not mean the other has come. The keys are typed only when the hint is there.
    while (term.Errors().find("Ctrl-C to cancel") == std::string::npos && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(term.Errors().find("press Ctrl-U to choose the file, Ctrl-C to cancel"),
              std::string::npos)
        << c.what << ": " << term.Errors();
    term.Type(c.keys);
    // Typed at once behind the cancelling keys, without waiting for a prompt. The listing appears
    // only if the empty frame ended UPLOAD before these bytes reached the PC; otherwise UPLOAD
    // would have swallowed them.
    term.Type("dir\r");
    EXPECT_TRUE(term.WaitForOutput("marker.txt")) << c.what << ": " << term.Output();
    term.Type("\x1d");
    EXPECT_EQ(term.Wait(5000), 0) << c.what;
    EXPECT_NE(term.Errors().find(c.told), std::string::npos) << c.what << ": " << term.Errors();
    // Nothing typed after the frame was lost in UPLOAD, nothing reached a file.
    EXPECT_EQ(term.Output().find("No N after Esc."), std::string::npos) << c.what;
  }
}

TEST_F(TermTest, CursorAndFunctionKeysAreDroppedNotSent) {
  session.drive().WriteFile("marker.txt", "m");
  Term term({Device()}, local);
  // The sequences come in three shapes: Esc [ and a letter, Esc O and a letter, and Esc [ with
  // digits before the end. They sit inside the word, so a leaked byte would spoil "dir". The last
  // one must end exactly at its H, or the "r" behind it would be lost too.
  term.Type("di\x1b[A\x1b[D\x1bOP\x1b[15~\x1b[1;5C\x1b[Hr\r");
  ASSERT_TRUE(term.WaitForOutput("marker.txt")) << term.Output();
  term.Type("\x1d");
  EXPECT_EQ(term.Wait(5000), 0);
  // The PC saw "dir" and nothing else: its echo holds no stray "[".
  EXPECT_NE(term.Output().find("dir\r\n"), std::string::npos) << term.Output();
  EXPECT_EQ(term.Output().find("["), std::string::npos) << term.Output();
}

TEST_F(TermTest, HelperModeThroughPicocomMovesFilesAndTypesOnlyItsCommands) {
  if (!Picocom::Present()) GTEST_SKIP() << "picocom or tmux not installed";
  std::string fetched = AllBytes(3000);
  session.drive().WriteFile("f4.txt", fetched);
  // 4000 bytes from the random part of the data, since the ordered 256 bytes are cut off with the
  // first 1000.
  std::string sent = AllBytes(5000).substr(1000);
  local.WriteFile("up.bin", sent);
  Picocom picocom(Device(), local.path());
  ASSERT_TRUE(picocom.WaitForScreen("Terminal ready", 5000)) << picocom.Screen();

  picocom.Keys({"C-a", "C-r"});
  ASSERT_TRUE(picocom.WaitForScreen("file:", 5000)) << picocom.Screen();
  picocom.Keys({"f4.txt", "Enter"});
  ASSERT_TRUE(picocom.WaitForScreen("exit status", 40000)) << picocom.Screen();
  EXPECT_EQ(local.ReadFile("f4.txt"), fetched) << picocom.Screen();

  picocom.Keys({"C-a", "C-s"});
  ASSERT_TRUE(picocom.WaitForScreen("file:", 5000)) << picocom.Screen();
  picocom.Keys({local.Path("up.bin"), "Enter"});
  // The upload is followed on the drive and not on the screen, where "exit status" may still stand
  // from the download before.
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while (session.drive().ReadFile("up.bin") != sent && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(session.drive().ReadFile("up.bin"), sent) << picocom.Screen();
  // The check below is for something that must not appear, so a late answer from the PC gets half
  // a second to show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::string screen = picocom.Screen();
  EXPECT_EQ(screen.find("File not found."), std::string::npos) << screen;

  // The PC's command loop got the two commands and the frame, nothing more.
  std::string typed = relay->ToA();
  const std::string esc = "\x1b";
  // A lone carriage return goes ahead of each command, and the file follows the UPLOAD line as one
  // frame: Esc N with the name, Esc F, the data and Esc E.
  std::string expected = "\rdownload f4.txt\r\rupload\r" + esc + "Nup.bin" + esc + "F";
  for (char c : sent) {
    if (c == esc[0]) {
      // Esc marks the parts of a frame, so an Esc in the data travels as Esc followed by B1B. The
      // bytes 41 1B 42 go out as A, Esc, B, 1, B, B. Other bytes are sent as they are.
      expected += esc + "B1B";
    } else {
      expected.push_back(c);
    }
  }
  expected += esc + "E";
  // Compared as a plain truth value, so that a failure prints the first 80 bytes and not thousands
  // of binary ones.
  EXPECT_TRUE(typed == expected) << ::testing::PrintToString(typed.substr(0, 80));
}

// minicom with the protocol lines shipped in doc/examples, as a user appends
// them: one Ctrl-A S sending two tagged files, one Ctrl-A R fetching with two
// patterns (a batch and a single file), every byte compared.
TEST_F(TermTest, HelperModeThroughMinicomWithTheShippedProtocols) {
  if (!Minicom::Present()) GTEST_SKIP() << "minicom or tmux not installed";
  // All of these are cut from one sequence, so length and starting point tell them apart: g is the
  // first 1300 bytes of f1, and f2 is 800 bytes starting at offset 100. A swapped or truncated
  // file does not compare equal.
  const std::string f1 = AllBytes(2100), f2 = AllBytes(900).substr(100), g = AllBytes(1300);
  session.drive().WriteFile("f1.txt", f1);
  session.drive().WriteFile("f2.txt", f2);
  session.drive().WriteFile("g.bin", g);
  const std::string up1 = AllBytes(3000).substr(7), up2 = AllBytes(1500).substr(200);
  local.MakeDirectory("up");
  local.MakeDirectory("in");
  local.WriteFile("up/up1.bin", up1);
  local.WriteFile("up/up2.bin", up2);
  std::ifstream shipped(std::string(QUAYLINK_SOURCE_DIR) + "/doc/examples/minirc.quaylink");
  // The extra parentheses around the first argument keep this from being parsed as the declaration
  // of a function. The stream buffer iterators copy the file unchanged, white space included.
  std::string protocols((std::istreambuf_iterator<char>(shipped)),
                        std::istreambuf_iterator<char>());
  // Stops here if the shipped file could not be read or no longer defines this entry, instead of
  // failing later in minicom's menus.
  ASSERT_NE(protocols.find("pu pprog11"), std::string::npos);
  local.WriteFile(".minirc.dfl", protocols + "pu updir " + local.Path("up") + "\npu downdir " +
                                     local.Path("in") + "\n");
  Minicom minicom(Device(), local.path());
  ASSERT_TRUE(minicom.WaitForScreen("CTRL-A Z", 5000)) << minicom.Screen();

  minicom.Keys({"C-a", "s"});
  ASSERT_TRUE(minicom.WaitForScreen("[Upload]", 5000)) << minicom.Screen();
  ASSERT_TRUE(minicom.ChooseProtocol("quaylink")) << minicom.Screen();
  ASSERT_TRUE(minicom.WaitForScreen("up2.bin", 5000)) << minicom.Screen();
  // Each Down and Space tags one file. The first Down is needed because the cursor starts on an
  // entry above the files.
  minicom.Keys({"Down", "Space", "Down", "Space", "Enter"});
  auto deadline = Clock::now() + std::chrono::seconds(30);
  while ((!session.drive().Exists("up2.bin") || session.drive().ReadFile("up2.bin") != up2) &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(session.drive().ReadFile("up1.bin"), up1) << minicom.Screen();
  EXPECT_EQ(session.drive().ReadFile("up2.bin"), up2) << minicom.Screen();
  ASSERT_TRUE(minicom.WaitForScreen("READY", 10000)) << minicom.Screen();
  // Answers minicom's READY prompt, which would otherwise take the next Ctrl-A as its key.
  minicom.Keys({"Space"});

  minicom.Keys({"C-a", "r"});
  ASSERT_TRUE(minicom.WaitForScreen("[Download]", 5000)) << minicom.Screen();
  ASSERT_TRUE(minicom.ChooseProtocol("quaylink")) << minicom.Screen();
  ASSERT_TRUE(minicom.WaitForScreen("Please enter file names", 5000)) << minicom.Screen();
  minicom.Keys({"f*.txt g.bin", "Enter"});
  deadline = Clock::now() + std::chrono::seconds(60);
  while (!local.Exists("in/g.bin") && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The loop above ends as soon as g.bin exists, which may be before its last byte is written.
  // READY appears when the helper has finished, and only then are the contents compared.
  ASSERT_TRUE(minicom.WaitForScreen("READY", 10000)) << minicom.Screen();
  EXPECT_EQ(local.ReadFile("in/f1.txt"), f1) << minicom.Screen();
  EXPECT_EQ(local.ReadFile("in/f2.txt"), f2) << minicom.Screen();
  EXPECT_EQ(local.ReadFile("in/g.bin"), g) << minicom.Screen();
}

// The remote user types UPLOAD in minicom first, as RZ and the interactive
// terminal teach, then picks the file: the helper finds the waiting UPLOAD
// and the file arrives whole. Backspace sends DEL, the shell's deleting byte.
TEST_F(TermTest, MinicomHelperTakesOverAnUploadTypedFirst) {
  if (!Minicom::Present()) GTEST_SKIP() << "minicom or tmux not installed";
  const std::string up = AllBytes(3000).substr(11);
  local.MakeDirectory("up");
  local.WriteFile("up/up.bin", up);
  session.drive().WriteFile("listed.txt", "x");
  std::ifstream shipped(std::string(QUAYLINK_SOURCE_DIR) + "/doc/examples/minirc.quaylink");
  std::string protocols((std::istreambuf_iterator<char>(shipped)),
                        std::istreambuf_iterator<char>());
  local.WriteFile(".minirc.dfl", protocols + "pu updir " + local.Path("up") + "\n");
  Minicom minicom(Device(), local.path());
  ASSERT_TRUE(minicom.WaitForScreen("CTRL-A Z", 5000)) << minicom.Screen();
  // "dirx", Backspace, Enter reaches the PC as "dir".
  minicom.Keys({"dirx", "BSpace", "Enter"});
  ASSERT_TRUE(minicom.WaitForScreen("listed.txt", 5000)) << minicom.Screen();

  minicom.Keys({"upload", "Enter"});
  // The helper is started only after this text, so it is certain to meet a PC that is inside
  // UPLOAD and has no prompt to give.
  ASSERT_TRUE(minicom.WaitForScreen("Waiting for upload", 5000)) << minicom.Screen();
  minicom.Keys({"C-a", "s"});
  ASSERT_TRUE(minicom.WaitForScreen("[Upload]", 5000)) << minicom.Screen();
  ASSERT_TRUE(minicom.ChooseProtocol("quaylink")) << minicom.Screen();
  ASSERT_TRUE(minicom.WaitForScreen("up.bin", 5000)) << minicom.Screen();
  minicom.Keys({"Down", "Space", "Enter"});
  auto deadline = Clock::now() + std::chrono::seconds(20);
  while ((!session.drive().Exists("up.bin") || session.drive().ReadFile("up.bin") != up) &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(session.drive().ReadFile("up.bin") == up) << minicom.Screen();
  ASSERT_TRUE(minicom.WaitForScreen("READY", 10000)) << minicom.Screen();
  EXPECT_EQ(minicom.Screen().find("no answer from the PC"), std::string::npos) << minicom.Screen();
}

// GNU screen runs the helper on its line, as documented: the file arrives
// whole, and the helper ends on the PC's verdict.
TEST_F(TermTest, ScreenSendsAFileThroughTheHelper) {
  if (!GnuScreen::Present()) GTEST_SKIP() << "screen or tmux not installed";
  const std::string data = AllBytes(4000).substr(3);
  local.WriteFile("up.bin", data);
  GnuScreen screen(Device(), local.path());
  auto deadline = Clock::now() + std::chrono::seconds(5);
  // An Enter typed before screen has the line open may get no answer, so it is repeated every half
  // second until the PC's prompt shows.
  do {
    screen.Keys({"Enter"});
  } while (!screen.WaitForScreen("C:\\>", 500) && Clock::now() < deadline);
  ASSERT_TRUE(screen.WaitForScreen("C:\\>", 100)) << screen.Screen();
  // The two exclamation marks connect the helper's input and output to the line in the window. Its
  // error stream stays on the display, which is where the "sent" message is looked for.
  screen.Keys({"C-a", ":exec !! quaylink-term --stdio --put " + local.Path("up.bin"), "Enter"});
  ASSERT_TRUE(screen.WaitForScreen("sent up.bin: 3997 bytes", 20000)) << screen.Screen();
  EXPECT_EQ(session.drive().ReadFile("up.bin"), data) << screen.Screen();
  EXPECT_EQ(screen.Screen().find("no verdict"), std::string::npos) << screen.Screen();
}

// A PC that answers the prompt and UPLOAD, then reads nothing more: the
// file's bytes fill the line and every write waits. A stop signal still ends
// quaylink-term within a write round.
TEST(TermStop, PutEndsOnAStopSignalWhileThePcReadsNothing) {
  TempDir local;
  // Four megabytes are far more than a pseudo-terminal buffers, so the program cannot get rid of
  // the file while nobody reads.
  local.WriteFile("big.bin", std::string(4 << 20, 'b'));
  PtyPair line;
  Term term({"--put", local.Path("big.bin"), line.slave_path()}, local);
  std::string heard;
  auto deadline = Clock::now() + std::chrono::seconds(10);
  bool upload = false;
  // The PC's side until the frame's name has come, as the server answers.
  while (Clock::now() < deadline) {
    pollfd p{line.master(), POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(line.master(), buffer, sizeof buffer);
    if (n <= 0) continue;
    std::string got(buffer, static_cast<size_t>(n));
    heard += got;
    std::string answer;
    // UPLOAD is looked for in everything heard so far, as the word may be split over two reads,
    // and before the bare carriage return, which it contains too. The return is looked for only in
    // the newest bytes, so an old one does not bring a second prompt.
    if (!upload && heard.find("upload\r") != std::string::npos) {
      upload = true;
      answer = "upload\r\nWaiting for upload\r\n";
    } else if (!upload && got.find('\r') != std::string::npos) {
      answer = "\r\n\rC:\\>";
    } else if (upload && heard.find("\x1bNbig.bin\x1b") != std::string::npos) {
      ASSERT_EQ(write(line.master(), "\x13\x11", 2), 2);
      break;
    }
    if (!answer.empty()) {
      ASSERT_EQ(write(line.master(), answer.data(), answer.size()),
                static_cast<ssize_t>(answer.size()));
    }
  }
  ASSERT_TRUE(upload) << heard;
  // Nothing more is read: the line fills up.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  // The signal proves something only if the program is still busy at this point. Wait(0) does not
  // block and gives -1 for a running process.
  ASSERT_EQ(term.Wait(0), -1) << "still sending";
  term.Signal(SIGTERM);
  EXPECT_NE(term.Wait(3000), -1) << "a stop signal ends a write that waits";
  // Asks again for the status of the ended program: a broken-off upload must not count as success.
  EXPECT_NE(term.Wait(0), 0);
}

TEST(TermDemo, RunsTheServerOnAVirtualLineAndCleansUp) {
  TempDir dir;
  Term term({"--demo", "--server", ServerBinary()}, dir);
  term.Type("dir\r");
  ASSERT_TRUE(term.WaitForOutput("readme.txt")) << term.Output() << term.Errors();
  EXPECT_NE(term.Output().find("games"), std::string::npos);
  term.Type("quit\r");
  EXPECT_EQ(term.Wait(5000), 0) << term.Errors();
  EXPECT_NE(term.Output().find("Bye.\rC:\\>Bye\r\n"), std::string::npos) << term.Output();
  // The banner names the demo drive; it is gone with the demo.
  std::string errors = term.Errors();
  size_t from = errors.find("drive C: (");
  size_t to = errors.find(")", from);
  // Checked before the path is cut out, because positions computed from a failed search would be
  // meaningless.
  ASSERT_NE(from, std::string::npos) << errors;
  // The text searched for is 10 characters long, so the path begins at from + 10. With from at 20
  // and the closing bracket at 40, it is the 10 characters from 30 to 39.
  std::string drive = errors.substr(from + 10, to - from - 10);
  struct stat info {};
  EXPECT_NE(stat(drive.c_str(), &info), 0) << drive;
}

TEST(TermUsage, RejectsBadCommandLinesWithStatusTwo) {
  TempDir dir;
  // One line for each kind of mistake: no device, a speed that is no number, two actions at once,
  // a device along with the demo, an unknown option and two devices.
  std::vector<std::vector<std::string>> lines = {
      {},
      {"--speed", "fast", "/dev/null"},
      {"--put", "a", "--get", "b", "/dev/null"},
      {"--demo", "/dev/null"},
      {"--bogus", "/dev/null"},
      {"a", "b"},
  };
  for (const auto& args : lines) {
    Term term(args, dir);
    EXPECT_EQ(term.Wait(5000), 2) << ::testing::PrintToString(args);
    // The error line and where the usage is, not the whole usage.
    std::string errors = term.Errors();
    // A reverse search from position 0 can match only at the very start, so this tests how the
    // text begins.
    EXPECT_EQ(errors.rfind("quaylink-term: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("\nTry 'quaylink-term --help' for the usage.\n"), std::string::npos)
        << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
  }
  Term help({"--help"}, dir);
  EXPECT_EQ(help.Wait(5000), 0);
  EXPECT_NE(help.Output().find("usage: quaylink-term"), std::string::npos);
  for (const char* option : {"--version", "-V"}) {
    Term version({option}, dir);
    EXPECT_EQ(version.Wait(5000), 0) << option;
    std::string out = version.Output();
    EXPECT_EQ(out.rfind("quaylink-term ", 0), 0u) << option << ": " << out;
    // The first line end is also the last character, so the output is exactly one line.
    EXPECT_EQ(out.find('\n'), out.size() - 1) << option << ": " << out;
  }
}

// The device's open says which of the usual causes it was.
TEST(TermUsage, CannotOpenSaysWhy) {
  TempDir dir;
  Term no_device({"/nonexistent/tty"}, dir);
  EXPECT_EQ(no_device.Wait(5000), 1);
  EXPECT_EQ(no_device.Errors(),
            "quaylink-term: cannot open /nonexistent/tty: missing (no such device)\n");
  // Held: a pty slave that another holder has opened exclusively.
  PtyPair pty;
  int holder = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  // The lock belongs to this open of the device, so it also stands against another open of the
  // same path. LOCK_NB makes the test fail instead of hang if the lock cannot be had.
  ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
  Term held({pty.slave_path()}, dir);
  EXPECT_EQ(held.Wait(5000), 1);
  EXPECT_EQ(held.Errors(),
            "quaylink-term: cannot open " + pty.slave_path() + ": held by another program\n");
  close(holder);
  // Not permitted: a device the user may not open (root may open anything).
  if (geteuid() != 0) {
    // An ordinary file with no permission bits is enough here, since the open already fails on the
    // permissions. The text inside the brackets of the message is not compared.
    dir.WriteFile("locked", "");
    chmod(dir.Path("locked").c_str(), 0);
    Term locked({dir.Path("locked")}, dir);
    EXPECT_EQ(locked.Wait(5000), 1);
    EXPECT_NE(locked.Errors().find(": not permitted ("), std::string::npos) << locked.Errors();
  }
}

}  // namespace
}  // namespace quaylink::testing

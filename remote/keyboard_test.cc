#include "remote/keyboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/captured_screen.h"
#include "tests/support/scripted_line.h"
#include "tests/support/server_fixture.h"

namespace quaylink::remote {
namespace {

const std::string kEsc = "\x1b";
const std::string kLeave(1, kLeaveKey);
const std::string kSend(1, kSendKey);

// A keyboard on a scripted line, standard input no terminal.
struct KeyboardFixture {
  ScriptedLine line;
  CapturedScreen captured;
  FrameReceiver receiver;
  class NoSink final : public FrameSink {
    void OnText(std::string_view) override {}
    void OnFileStart(const std::string&) override {}
    void OnFileData(std::string_view) override {}
    void OnFileEnd() override {}
    void OnBatchEnd() override {}
    void OnBadFrame(const std::string&) override {}
  } sink;
  Keyboard keyboard{line, captured.screen(), captured.options(), receiver, sink, false};
};

TEST(Keyboard, TypedKeysGoAsThePcWantsThemUntilTheLeaveKey) {
  KeyboardFixture f;
  EXPECT_TRUE(f.keyboard.Take("dirx\x08\n"));
  EXPECT_FALSE(f.keyboard.Take("quit" + kLeave + "never sent"));
  EXPECT_TRUE(f.keyboard.leaving());
  EXPECT_EQ(f.line.wire, "dirx\x7f\rquit");

  KeyboardFixture broken;
  broken.line.fail_writes = true;
  EXPECT_FALSE(broken.keyboard.Take("dir"));  // the line failed: not a leave
  EXPECT_FALSE(broken.keyboard.leaving());
}

// The gate learns of each typed command line by the PC's rule: trimmed,
// lower-cased, DOWNLOAD when its first 8 bytes are the word.
TEST(Keyboard, EachTypedCommandLineOpensOrClosesTheGate) {
  struct Case {
    std::string keys;
    FrameGate::Mode mode;
  } cases[] = {
      {"download x\r", FrameGate::Mode::kCommand},
      {"  DownLoad *.txt  \r", FrameGate::Mode::kCommand},
      {"downloadx\r", FrameGate::Mode::kCommand},
      {"download x\rlist x.txt\r", FrameGate::Mode::kClosed},
      {"download x\r \r", FrameGate::Mode::kCommand},  // no command: nothing changes
      {"downlaod\x7f\x7f\x7f\x7f\x7fnload a\r", FrameGate::Mode::kCommand},
      {"download a\rdir\r", FrameGate::Mode::kClosed},
      // The line is the PC's: control bytes inside it stay and it is trimmed
      // of every byte up to 32; however long its leading blanks, the command
      // after them counts.
      {"down\tload x\r", FrameGate::Mode::kClosed},
      {"down\x01load x\r", FrameGate::Mode::kClosed},
      {"\t\x01"
       "download x\x01\r",
       FrameGate::Mode::kCommand},
      {"download x\r" + std::string(300, ' ') + "list x.txt\r", FrameGate::Mode::kClosed},
      {std::string(300, ' ') + "download x\r", FrameGate::Mode::kCommand},
  };
  for (const Case& c : cases) {
    KeyboardFixture f;
    FrameGate gate;
    Keyboard keyboard(f.line, f.captured.screen(), f.captured.options(), f.receiver, f.sink, false,
                      &gate);
    EXPECT_TRUE(keyboard.Take(c.keys));
    EXPECT_EQ(gate.mode(), c.mode) << c.keys;
  }
}

TEST(Keyboard, TheSendKeyWorksOnlyWhileUploadWaits) {
  testing::TempDir home;
  home.WriteFile("a.txt", "abc");
  const char* saved = std::getenv("HOME");
  std::string saved_home = saved ? saved : "";
  setenv("HOME", home.path().c_str(), 1);

  KeyboardFixture f;
  EXPECT_TRUE(f.keyboard.Take(kSend));  // before UPLOAD: refused
  f.keyboard.Watch("upload\r\nWaiting for upload\r\n");
  EXPECT_TRUE(f.keyboard.Take(kSend + "~/b\x7f"
                                      "a.txt\r"));  // typed, corrected, sent
  EXPECT_TRUE(f.keyboard.Take(kSend));              // the send ended the wait
  f.keyboard.Watch("Waiting for upload\r\n");
  EXPECT_TRUE(f.keyboard.Take(kSend + "x\x03"
                                      "dir\r"));  // UPLOAD ended; typing goes on
  f.keyboard.Watch("\rC:\\>");
  EXPECT_TRUE(f.keyboard.Take(kSend));  // the prompt ended the wait

  if (saved) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  // The cancelled choice still ends the UPLOAD: a frame of no name.
  EXPECT_EQ(f.line.wire, kEsc + "Na.txt" + kEsc + "Fabc" + kEsc + "E" + kEsc + "N" + kEsc + "F" +
                             kEsc + "Edir\r");
  std::string messages = f.captured.messages();
  const std::string refused =
      "quaylink-term: the PC is not waiting for a file: type UPLOAD first\n";
  const std::string hint = "quaylink-term: press Ctrl-U to choose the file, Ctrl-C to cancel\n";
  const std::string ask =
      "quaylink-term: file to send (Enter sends, Tab completes, Ctrl-C cancels): \n";
  ASSERT_EQ(messages.rfind(refused + hint + ask + "quaylink-term: sent a.txt: 3 bytes in ", 0), 0u)
      << messages;
  EXPECT_NE(messages.find("\n" + refused + hint + ask +
                          "quaylink-term: nothing sent; the PC's UPLOAD ends with an empty frame "
                          "and keeps nothing\n" +
                          refused),
            std::string::npos)
      << messages;
}

// A path that leads to no file asks again, with the path as typed to mend;
// Tab completes a name, or shows the names that fit.
TEST(Keyboard, AMistypedPathAsksAgainAndTabCompletes) {
  testing::TempDir home;
  home.WriteFile("report.txt", "abc");
  home.WriteFile("deep.txt", "");
  home.MakeDirectory("docs");
  const char* saved = std::getenv("HOME");
  std::string saved_home = saved ? saved : "";
  setenv("HOME", home.path().c_str(), 1);

  KeyboardFixture f;
  f.keyboard.Watch("upload\r\nWaiting for upload\r\n");
  EXPECT_TRUE(f.keyboard.Take(kSend + "~/rpt.txt\r"));
  EXPECT_EQ(f.line.wire, "");                                      // the UPLOAD still waits
  EXPECT_TRUE(f.keyboard.Take(std::string(7, '\x7f') + "d\t"));    // "~/d": deep.txt, docs/
  EXPECT_TRUE(f.keyboard.Take(std::string(1, '\x7f') + "r\t\r"));  // "~/r" becomes report.txt
  EXPECT_TRUE(f.keyboard.Take(kSend));                             // the send ended the wait

  if (saved) {
    setenv("HOME", saved_home.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
  EXPECT_EQ(f.line.wire, kEsc + "Nreport.txt" + kEsc + "Fabc" + kEsc + "E");
  const std::string ask =
      "quaylink-term: file to send (Enter sends, Tab completes, Ctrl-C cancels): \n";
  std::string messages = f.captured.messages();
  size_t cannot = messages.find("quaylink-term: cannot send ");
  ASSERT_NE(cannot, std::string::npos) << messages;
  EXPECT_EQ(messages.find(ask), messages.rfind(ask, cannot)) << messages;  // asked before
  size_t again = messages.find(ask, cannot);
  ASSERT_NE(again, std::string::npos) << messages;  // and again after
  size_t choices = messages.find("quaylink-term: deep.txt  docs\n", again);
  ASSERT_NE(choices, std::string::npos) << messages;
  EXPECT_NE(messages.find(ask, choices), std::string::npos) << messages;
  size_t sent = messages.find("quaylink-term: sent report.txt: 3 bytes in ");
  ASSERT_NE(sent, std::string::npos) << messages;
  EXPECT_NE(
      messages.find("quaylink-term: the PC is not waiting for a file: type UPLOAD first\n", sent),
      std::string::npos)
      << messages;
}

}  // namespace
}  // namespace quaylink::remote

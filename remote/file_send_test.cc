#include "remote/file_send.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/captured_screen.h"
#include "tests/support/scripted_line.h"
#include "tests/support/server_fixture.h"

namespace quaylink::remote {
namespace {

const std::string kEsc = "\x1b";

TEST(FileSend, RefusesWhatCannotGoBeforeTheLineSeesAnything) {
  testing::TempDir dir;
  // The hex escape ends at the n, which is no hex digit, so the name holds a real ESC byte.
  dir.WriteFile("esc\x1bname", "x");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.Path("none"),
       "quaylink-term: cannot send " + dir.Path("none") + ": No such file or directory\n"},
      {dir.path(), "quaylink-term: cannot send " + dir.path() + " is not a regular file\n"},
      {dir.Path("esc\x1bname"), "quaylink-term: a name holding ESC cannot be sent\n"},
  };
  for (const Case& c : cases) {
    // A new screen for each case, so each message is compared alone and in full.
    CapturedScreen captured;
    FileSend send(captured.screen());
    EXPECT_FALSE(send.Open(c.path));
    EXPECT_EQ(captured.messages(), c.message);
  }
}

TEST(FileSend, SendsTheFileUnderItsBareNameAndPassesThePcsTextOn) {
  testing::TempDir dir;
  dir.WriteFile("a.txt", "abc");
  CapturedScreen captured;
  ScriptedLine line;
  // Queued before the send, so the PC's text arrives while the frame goes out and must reach the
  // callback.
  line.Deliver("hi");
  FileSend send(captured.screen());
  ASSERT_TRUE(send.Open(dir.Path("a.txt")));
  FlowGate gate;
  std::string incoming;
  EXPECT_EQ(send.Send(line, gate, 1000, [&](std::string_view bytes) { incoming.append(bytes); }),
            SendResult::kSent);
  send.ReportSent();
  EXPECT_EQ(line.wire, kEsc + "Na.txt" + kEsc + "Fabc" + kEsc + "E");
  EXPECT_EQ(incoming, "hi");
  // rfind with position 0 tests for a prefix; the time after it varies from run to run.
  EXPECT_EQ(captured.messages().rfind("quaylink-term: sent a.txt: 3 bytes in ", 0), 0u);

  // The same line now fails its writes. The wire was compared before this, and the second send
  // gets a fresh screen.
  line.fail_writes = true;
  CapturedScreen failed;
  FileSend again(failed.screen());
  ASSERT_TRUE(again.Open(dir.Path("a.txt")));
  SendResult result = again.Send(line, gate, 1000, nullptr);
  EXPECT_EQ(result, SendResult::kLineFailed);
  again.ReportFailed(result, "; more");
  EXPECT_EQ(failed.messages(), std::string("quaylink-term: sending a.txt failed: ") +
                                   SendResultText(result) + "; more\n");
}

TEST(FileSend, ProgressCountsBytesOfTheTotalWithRateAndTimeLeft) {
  struct Case {
    uint64_t gone, total;
    double seconds, idle;
    const char* text;
  } cases[] = {
      {1500, 3000, 2.0, 0, "sending a: 1500 of 3000 bytes (50%), 750 B/s, about 2 s left"},
      {0, 3000, 0.5, 0, "sending a: 0 of 3000 bytes (0%), 0 B/s"},
      {1500, 3000, 0.5, 0, "sending a: 1500 of 3000 bytes (50%), 3.0 kB/s"},  // too soon to say
      {1500, 3000, 9.0, 3.0, "sending a: 1500 of 3000 bytes (50%), stalled"},
      {3000, 3000, 4.0, 0, "sending a: 3000 of 3000 bytes (100%), 750 B/s"},
      {0, 0, 1.0, 0, "sending a: 0 of 0 bytes, 0 B/s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgressText("a", c.gone, c.total, c.seconds, c.idle), c.text);
  }
}

// A terminal device's line still holding bytes in its output queue: the send
// is over, and reported, only once the queue is empty; meanwhile the
// progress line counts what has left.
class QueuedLine : public ScriptedLine {
 public:
  uint64_t Unsent() const override { return looks_++ < kQueuedLooks ? 500 : 0; }
  static constexpr int kQueuedLooks = 8;
  int looks() const { return looks_; }

 private:
  mutable int looks_ = 0;
};

TEST(FileSend, SentOnlyOnceTheLineHasDrained) {
  testing::TempDir dir;
  dir.WriteFile("slow.bin", std::string(3000, 's'));
  SessionOptions options;
  options.live_progress = true;
  CapturedScreen captured(options);
  QueuedLine line;
  FileSend send(captured.screen());
  ASSERT_TRUE(send.Open(dir.Path("slow.bin")));
  FlowGate gate;
  EXPECT_EQ(send.Send(line, gate, 1000, nullptr), SendResult::kSent);
  EXPECT_GT(line.looks(), QueuedLine::kQueuedLooks);
  send.ReportSent();
  std::string shown = captured.messages();
  EXPECT_NE(shown.find("sending slow.bin: 2500 of 3000 bytes (83%)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("sent slow.bin: 3000 bytes in "), std::string::npos) << shown;
}

}  // namespace
}  // namespace quaylink::remote

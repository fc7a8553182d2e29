#include "remote/line_feed.h"

#include <gtest/gtest.h>

#include <string>

#include "remote/captured_screen.h"
#include "remote/scripted_line.h"

namespace quaylink::remote {
namespace {

const std::string kEsc = "\x1b";

// Notes what the receiver reports: text as it is, a file end as "|".
class RecordingSink final : public FrameSink {
 public:
  void OnText(std::string_view text) override { seen.append(text); }
  void OnFileStart(const std::string&) override {}
  void OnFileData(std::string_view) override {}
  void OnFileEnd() override { seen += "|"; }
  void OnBatchEnd() override {}
  void OnBadFrame(const std::string&) override {}
  std::string seen;
};

TEST(LineFeed, SettleTakesWhatIsLeftUntilTheFirstQuietRead) {
  ScriptedLine line;
  line.Deliver("\rC:\\>");
  line.Silence(1);
  line.Deliver("the answer");
  FrameReceiver receiver;
  RecordingSink sink;
  LineFeed feed(line, receiver, sink);
  EXPECT_TRUE(feed.Settle());
  EXPECT_EQ(sink.seen, "\rC:\\>");
  EXPECT_EQ(line.replies.size(), 1u);  // the answer is left for what comes next

  ScriptedLine gone;
  gone.Fail();
  LineFeed lost(gone, receiver, sink);
  EXPECT_FALSE(lost.Settle());
}

TEST(LineFeed, ThroughAGateFlowControlIsCountedAndNeverReachesTheReceiver) {
  ScriptedLine line;
  line.Deliver(
      "a\x13"
      "b\x11");
  FrameReceiver receiver;
  RecordingSink sink;
  FlowGate gate;
  LineFeed feed(line, receiver, sink, &gate);
  EXPECT_EQ(feed.Pump(0), LineRead::kData);
  EXPECT_EQ(sink.seen, "ab");
  EXPECT_EQ(gate.resumes(), 1);
}

TEST(LineFeed, ReadUntilWaitsOutSilenceInsideAFrameOnly) {
  struct Case {
    const char* what;
    int silence_ms;
    bool fail_at_end;
    bool done;
    std::string message;
  } cases[] = {
      {"the frame ends", 60000, false, true, ""},
      // No silence allowed at all: only the open frame keeps it reading
      // through the quiet reads.
      {"silence after the frame", 0, false, false,
       "quaylink-term: no answer from the PC for 0 s\n"},
      {"the line goes away", 60000, true, false, "quaylink-term: the line has gone away\n"},
  };
  for (const Case& c : cases) {
    ScriptedLine line;
    line.Deliver(kEsc + "Na" + kEsc + "Fda");
    line.Silence(3);  // the PC still reading its file
    line.Deliver("ta" + kEsc + "E");
    if (c.fail_at_end) line.Fail();
    FrameReceiver receiver;
    RecordingSink sink;
    LineFeed feed(line, receiver, sink);
    CapturedScreen captured;
    bool done =
        feed.ReadUntil(c.silence_ms, captured.screen(), [&] { return c.done && sink.seen == "|"; });
    EXPECT_EQ(done, c.done) << c.what;
    EXPECT_EQ(sink.seen, "|") << c.what;
    EXPECT_EQ(captured.messages(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace quaylink::remote

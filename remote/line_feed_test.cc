/*
 * Runs LineFeed on a scripted line and checks what it typed, what reached the sink and what it
 * told the screen. Two tests go through tables of cases, each with a fresh line, receiver and
 * feed, so no open frame carries over. Limits of 0 ms stand for silences that are over at once,
 * which keeps real waiting out of the ReadUntil() cases.
 */
#include "remote/line_feed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/captured_screen.h"
#include "tests/support/recording_sink.h"
#include "tests/support/scripted_line.h"

namespace quaylink::remote {
namespace {

const std::string kEsc = "\x1b";

TEST(LineFeed, WaitReadyTypesALineEndAndWaitsForItsAnswerOnly) {
  struct Case {
    const char* what;
    std::vector<std::string> replies;  // "" is a quiet read
    bool fail_at_end;
    bool ready;
    std::string left;  // the reply not taken
  } cases[] = {
      {"the answer in one piece", {"\r\n\rC:\\GAMES>", "next"}, false, true, "next"},
      {"stale text first, the answer split",
       {"\rC:\\>dir\r\nlisting\r\n", "", "\r", "\n\rD:\\>", "next"},
       false,
       true,
       "next"},
      // A bare prompt answers no line end of ours.
      {"a stale prompt alone", {"\rC:\\>"}, false, false, ""},
      {"the line goes away", {"\r\n"}, true, false, ""},
  };
  for (const Case& c : cases) {
    ScriptedLine line;
    for (const std::string& reply : c.replies) {
      if (reply.empty()) {
        line.Silence(1);
      } else {
        line.Deliver(reply);
      }
    }
    if (c.fail_at_end) line.Fail();
    FrameReceiver receiver;
    RecordingSink sink;
    LineFeed feed(line, receiver, sink);
    CapturedScreen captured;
    EXPECT_EQ(feed.WaitReady(100, captured.screen()), c.ready) << c.what;
    EXPECT_EQ(line.wire, "\r") << c.what;
    // ReadUntil() looks at done() before each read, so the reply after the prompt must still be
    // queued.
    std::string left = line.replies.empty() ? "" : line.replies.front().bytes;
    EXPECT_EQ(left, c.left) << c.what;
    if (!c.ready) {
      EXPECT_NE(captured.messages(), "") << c.what;
    }
  }
}

TEST(LineFeed, ThroughAGateFlowControlIsCountedAndNeverReachesTheReceiver) {
  ScriptedLine line;
  // The literal is in two pieces because a hex escape takes in every hex digit that follows:
  // "\x13b" would be read as one character, not as XOFF and a b.
  line.Deliver(
      "a\x13"
      "b\x11");
  FrameReceiver receiver;
  RecordingSink sink;
  FlowGate gate;
  LineFeed feed(line, receiver, sink, &gate);
  EXPECT_EQ(feed.Pump(0), LineRead::kData);
  EXPECT_EQ(sink.record, "T:ab|");
  // The one XON, \x11, is counted as a resume.
  EXPECT_EQ(gate.resumes(), 1);
}

TEST(LineFeed, ReadUntilWaitsOutSilenceInsideAFrameOnly) {
  struct Case {
    const char* what;
    int silence_ms;
    int frame_silence_ms;
    bool fail_at_end;
    bool done;
    std::string message;
  } cases[] = {
      {"the frame ends", 60000, -1, false, true, ""},
      // No silence allowed at all: only the open frame keeps it reading
      // through the quiet reads.
      {"silence after the frame", 0, 60000, false, false,
       "quaylink-term: no answer from the PC for 0 s\n"},
      // A PC silent in the middle of a file is not waited for without end.
      {"silence inside the frame", 60000, 0, false, false,
       "quaylink-term: the PC fell silent for 0 s in the middle of a file\n"},
      {"the line goes away", 60000, -1, true, false, "quaylink-term: the line has gone away\n"},
  };
  for (const Case& c : cases) {
    ScriptedLine line;
    // The frame opened here ends only with the last delivery, so the quiet reads fall inside it.
    line.Deliver(kEsc + "Na" + kEsc + "Fda");
    line.Silence(3);  // the PC still reading its file
    line.Deliver("ta" + kEsc + "E");
    if (c.fail_at_end) line.Fail();
    FrameReceiver receiver;
    RecordingSink sink;
    LineFeed feed(line, receiver, sink);
    CapturedScreen captured;
    // Where `c.done` is false the condition can never hold, and only silence or the failed line
    // ends the loop.
    bool done = feed.ReadUntil(
        c.silence_ms, captured.screen(), [&] { return c.done && sink.file_ends == 1; }, false,
        c.frame_silence_ms);
    EXPECT_EQ(done, c.done) << c.what;
    // A frame limit of 0 gives up right after the first delivery, before the end of the file is
    // read. In the other cases the end arrives first, even where the line then fails.
    EXPECT_EQ(sink.file_ends, c.frame_silence_ms == 0 ? 0 : 1) << c.what;
    EXPECT_EQ(captured.messages(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace quaylink::remote

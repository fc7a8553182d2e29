/*
 * Runs SendFrame against a ScriptedLine, whose incoming bytes, silences and failures are queued
 * before the call, and a StringSource that stands in for the file. Afterwards each test compares
 * the returned SendResult with what reached the wire, and where order matters, with the line's
 * log, in which "W" marks a write and "R" a read that delivered bytes. The round trip goes further
 * and decodes the wire with FrameReceiver, so sender and receiver are held to the same escaping.
 */
#include "remote/frame_sender.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "remote/frame_receiver.h"
#include "tests/support/scripted_line.h"

namespace quaylink::remote {
namespace {

class StringSource : public ByteSource {
 public:
  explicit StringSource(std::string data, bool fail_after_first = false)
      : data_(std::move(data)), fail_after_first_(fail_after_first) {}
  // At the end of the data this succeeds with zero bytes delivered, which is how the source shows
  // its end; false stands for a read error only. With `fail_after_first_` the first read works
  // because `at_` is still 0, and once bytes have gone out the next read fails.
  bool Read(char* buffer, size_t count, size_t* delivered) override {
    if (fail_after_first_ && at_ > 0) return false;
    *delivered = std::min(count, data_.size() - at_);
    data_.copy(buffer, *delivered, at_);
    at_ += *delivered;
    return true;
  }

 private:
  std::string data_;
  bool fail_after_first_;
  size_t at_ = 0;
};

// Decodes a wire stream back into (name, data) with the receiver.
class OneFile : public FrameSink {
 public:
  // Text, a batch end or a bad frame has no place in a single sent file, so each counts as stray
  // and the test expects 0.
  void OnText(std::string_view) override { ++stray; }
  void OnFileStart(const std::string& n) override { name = n; }
  void OnFileData(std::string_view d) override { data.append(d); }
  void OnFileEnd() override { ++ends; }
  void OnBatchEnd() override { ++stray; }
  void OnBadFrame(const std::string&) override { ++stray; }
  std::string name, data;
  int ends = 0, stray = 0;
};

const std::string kXoff = "\x13";
const std::string kXon = "\x11";

TEST(PlainData, EscapesOnlyEsc) {
  // ESC becomes ESC, "B" and its two hex digits, so 6 bytes grow to 9; XON, XOFF, NUL and 0xff
  // pass unchanged. The lengths are given because of the NUL, and the literal is split because
  // "\x1bB1B" would read as one long hex escape.
  EXPECT_EQ(PlainData(std::string("a\x1b\x11\x13\0\xff", 6)), std::string("a\x1b"
                                                                          "B1B\x11\x13\0\xff",
                                                                          9));
  EXPECT_EQ(PlainData(""), "");
}

TEST(SendFrame, RoundTripsEveryByteValueInChunks) {
  std::string data;
  // 5 rounds of 256 values make 1280 bytes: 12 chunks of 100 and a last one of 80.
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 256; ++i) data.push_back(static_cast<char>(i));
  }
  ScriptedLine line;
  StringSource source(data);
  FlowGate gate;
  SendOptions options;
  options.chunk_bytes = 100;
  std::vector<uint64_t> progress;
  options.progress = [&](uint64_t sent) { progress.push_back(sent); };
  ASSERT_EQ(SendFrame(line, "all.bin", source, gate, options), SendResult::kSent);

  OneFile file;
  FrameReceiver receiver;
  receiver.Feed(line.wire, file);
  EXPECT_EQ(file.name, "all.bin");
  EXPECT_EQ(file.data, data);
  EXPECT_EQ(file.ends, 1);
  EXPECT_EQ(file.stray, 0);
  // Header, 13 chunks of at most 100 bytes, file end.
  EXPECT_EQ(line.log.size(), 15u);
  EXPECT_EQ(line.log.front(),
            "W\x1bNall.bin\x1b"
            "F");
  EXPECT_EQ(line.log.back(),
            "W\x1b"
            "E");
  // Progress counts bytes of the file, not of the wire: the five ESC bytes add two each, so 1290
  // data bytes are written for 1280 reported.
  EXPECT_EQ(progress.back(), data.size());
}

TEST(SendFrame, WritesNothingWhileThePcHoldsTheLineBack) {
  ScriptedLine line;
  line.Deliver(kXoff);  // the PC creates its file
  line.Silence(3);
  line.Deliver("\r\n" + kXon);
  line.Deliver(kXoff + kXon);  // a pause ended within one read
  StringSource source("abcdef");
  FlowGate gate;
  SendOptions options;
  options.chunk_bytes = 3;
  std::string incoming;
  options.incoming = [&](std::string_view bytes) { incoming.append(bytes); };
  std::vector<uint64_t> progress;
  options.progress = [&](uint64_t sent) { progress.push_back(sent); };
  ASSERT_EQ(SendFrame(line, "f", source, gate, options), SendResult::kSent);
  // Each look of the pause tells the count again, so a long pause can show.
  EXPECT_EQ(progress, (std::vector<uint64_t>{0, 0, 0, 0, 3, 6}));
  std::vector<std::string> expected = {
      "W\x1bNf\x1b"
      "F",
      "R" + kXoff,
      "R\r\n" + kXon,
      "Wabc",
      "R" + kXoff + kXon,
      "Wdef",
      "W\x1b"
      "E"};
  // No write stands between the XOFF and the read that brings XON.
  EXPECT_EQ(line.log, expected);
  // XON and XOFF are taken out by the flow control; just the PC's other bytes reach `incoming`.
  EXPECT_EQ(incoming, "\r\n");
  // The XOFF and XON that came in one read count as a pause and a resume too.
  EXPECT_EQ(gate.pauses(), 2);
  EXPECT_EQ(gate.resumes(), 2);
  EXPECT_FALSE(gate.paused());
}

TEST(SendFrame, EndsOnALongPauseAFailedLineOrACancel) {
  {
    ScriptedLine line;
    line.Deliver(kXoff);
    StringSource source("data");
    FlowGate gate;
    SendOptions options;
    options.timeout_ms = 500;
    options.poll_ms = 100;
    EXPECT_EQ(SendFrame(line, "f", source, gate, options), SendResult::kTimedOut);
    // Five empty read attempts make the 500 ms; the frame is closed anyway.
    EXPECT_EQ(line.reads, 1 + 5);
    EXPECT_EQ(line.wire,
              "\x1bNf\x1b"
              "F\x1b"
              "E");
  }
  {
    ScriptedLine line;
    line.Deliver(kXoff);
    // The failure comes after the XOFF, so the header is out but no frame end follows on the dead
    // line.
    line.Fail();
    StringSource source("data");
    FlowGate gate;
    EXPECT_EQ(SendFrame(line, "f", source, gate, {}), SendResult::kLineFailed);
    EXPECT_EQ(line.wire,
              "\x1bNf\x1b"
              "F");
  }
  {
    ScriptedLine line;
    // Here the header itself, the first write, fails.
    line.fail_writes = true;
    StringSource source("data");
    FlowGate gate;
    EXPECT_EQ(SendFrame(line, "f", source, gate, {}), SendResult::kLineFailed);
  }
  {
    ScriptedLine line;
    StringSource source("data");
    FlowGate gate;
    SendOptions options;
    // Cancelled from the start, yet the header has gone out, so the frame is closed with no data
    // in it.
    options.cancelled = [] { return true; };
    EXPECT_EQ(SendFrame(line, "f", source, gate, options), SendResult::kCancelled);
    EXPECT_EQ(line.wire,
              "\x1bNf\x1b"
              "F\x1b"
              "E");
  }
}

TEST(SendFrame, AReadErrorOfTheFileStillClosesTheFrame) {
  ScriptedLine line;
  StringSource source("abcdef", /*fail_after_first=*/true);
  FlowGate gate;
  SendOptions options;
  // The first read takes "ab" and the second fails, so "ab" is followed directly by the frame end.
  // The result, not the wire, tells that the file is cut short.
  options.chunk_bytes = 2;
  EXPECT_EQ(SendFrame(line, "f", source, gate, options), SendResult::kSourceFailed);
  EXPECT_EQ(line.wire,
            "\x1bNf\x1b"
            "Fab\x1b"
            "E");
}

}  // namespace
}  // namespace quaylink::remote

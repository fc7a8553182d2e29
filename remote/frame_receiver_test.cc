#include "remote/frame_receiver.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/recording_sink.h"

namespace quaylink::remote {
namespace {

std::string RecordWhole(const std::string& stream) {
  FrameReceiver receiver;
  RecordingSink sink;
  receiver.Feed(stream, sink);
  return sink.record;
}

// Each call brings one byte, so every ESC is parted from its partner. The record can still equal
// that of a whole stream, because the sink is expected to join neighbouring runs of text or data.
std::string RecordByteByByte(const std::string& stream) {
  FrameReceiver receiver;
  RecordingSink sink;
  for (char c : stream) receiver.Feed(std::string_view(&c, 1), sink);
  return sink.record;
}

TEST(FrameReceiver, SplitsTextAndFrames) {
  const std::string e = "\x1b";
  struct Case {
    const char* what;
    std::string stream;
    std::string record;
  } cases[] = {
      {"plain text", "dir\r\n\rC:\\>", "T:dir\r\n\rC:\\>|"},
      {"the PC's escaped frame",
       "Download of a.txtstarts in 15 seconds.\r\n" + e + "Na.txt" + e + "F" + e + "B41" + e +
           "B1B" + e + "B0A" + e + "BFF" + e + "E\rC:\\>",
       "T:Download of a.txtstarts in 15 seconds.\r\n|S:a.txt|D:A\x1b\n\xff|E:|T:\rC:\\>|"},
      {"plain data, XON and XOFF among them", e + "Nb" + e + "Fx\x11\x13y" + e + "E",
       "S:b|D:x\x11\x13y|E:|"},
      {"a batch", e + "Na" + e + "F1" + e + "E" + e + "Nb" + e + "F2" + e + "E" + e + "Z",
       "S:a|D:1|E:|S:b|D:2|E:|Z:|"},
      {"an empty name and an empty file", e + "N" + e + "F" + e + "E", "S:|E:|"},
      {"a terminal control sequence stays text", e + "[2Jhi", "T:\x1b[2Jhi|"},
      {"ESC ESC N: the second ESC starts the frame", e + e + "Nq" + e + "F" + e + "E",
       "T:\x1b|S:q|E:|"},
      {"no data start: refused, then text again", e + "Nname" + e + "Xrest", "X:name|T:rest|"},
      {"no data start, the ESC begins a frame", e + "Nbad" + e + e + "Ngood" + e + "F" + e + "E",
       "X:bad|S:good|E:|"},
      {"ESC B ESC E is one byte, not file end", e + "Nf" + e + "F" + e + "B" + e + "E" + e + "E",
       "S:f|D:\xfe|E:|"},
      {"ESC ESC is a dropped pair", e + "Nf" + e + "F" + e + e + "E" + e + "E", "S:f|D:E|E:|"},
      {"a file start inside the data is dropped", e + "Nf" + e + "F" + e + "Nxy" + e + "E",
       "S:f|D:xy|E:|"},
      {"lower-case digits decode by the rule", e + "Nf" + e + "F" + e + "Bff" + e + "E",
       "S:f|D:\xef|E:|"},
  };
  // Some cases differ by where the ESC stands. Outside a frame, the second of two ESCs may still
  // start one; inside the data both are dropped together, so the "E" after them is a data byte.
  // After ESC 'B' the next ESC counts as a digit, so the "E" behind it does not end the file, and
  // it takes another ESC 'E' to do so.
  for (const Case& c : cases) {
    EXPECT_EQ(RecordWhole(c.stream), c.record) << c.what;
    EXPECT_EQ(RecordByteByByte(c.stream), c.record) << c.what << " (byte by byte)";
  }
}

TEST(FrameReceiver, KeepsTheStartOfAnOverlongNameAndTellsFrameState) {
  FrameReceiver receiver;
  RecordingSink sink;
  EXPECT_FALSE(receiver.InFrame());
  receiver.Feed("\x1bN" + std::string(FrameReceiver::kMaxNameBytes + 100, 'n'), sink);
  EXPECT_TRUE(receiver.InFrame());
  EXPECT_EQ(sink.record, "");  // the name is still being read
  receiver.Feed(
      "\x1b"
      "F"
      "d",
      sink);
  EXPECT_EQ(sink.record, "S:" + std::string(FrameReceiver::kMaxNameBytes, 'n') + "|D:d|");
  receiver.Feed(
      "\x1b"
      "E",
      sink);
  EXPECT_FALSE(receiver.InFrame());
  EXPECT_EQ(sink.record, "S:" + std::string(FrameReceiver::kMaxNameBytes, 'n') + "|D:d|E:|");
}

}  // namespace
}  // namespace quaylink::remote

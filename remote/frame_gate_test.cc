/*
 * Plays scripts of typed commands and PC output through a gate and the receiver that consults it,
 * then compares what the sink recorded. The receiver passes the text it finds on to the gate, and
 * the gate's mode decides whether the next ESC 'N' starts a file or stays text. The order of the
 * steps is therefore what each case tests, and each case gets a fresh gate, receiver and sink.
 */
#include "remote/frame_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/frame_receiver.h"
#include "tests/support/recording_sink.h"

namespace quaylink::remote {
namespace {

// Kept apart from the letters that follow it: in one literal, "\x1b" before "F" or "E" would take
// these as further hex digits.
const std::string kEsc = "\x1b";
const std::string kFrame = kEsc + "N.bashrc" + kEsc + "Fevil" + kEsc + "E";
const std::string kAnnounce = "Download of .bashrcstarts in 15 seconds.\r\n";

// Notes text as it is and every file as "<NAME:DATA>".
// How the sink records text, and a stored .bashrc frame.
std::string Text(const std::string& text) {
  // Neighbouring pieces of text are expected as one "T:" record, even where the receiver reports
  // them in several calls.
  return "T:" + text + "|";
}
// The name keeps its leading dot, because the receiver reports it as it came.
const std::string kStored = "S:.bashrc|D:evil|E:|";

TEST(FrameGate, FramesAreFilesOnlyBetweenADownloadsAnnouncementAndItsEnd) {
  // Each step: "@" a DOWNLOAD is typed, "#" another command is typed, "!"
  // frames are expected (--get), anything else arrives from the PC.
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::string record;
  } cases[] = {
      {"a frame inside a listing",
       {"list x\r\n", kFrame, "\rC:\\>"},
       Text("list x\r\n" + kFrame + "\rC:\\>")},
      {"an announcement nobody asked for", {kAnnounce, kFrame}, Text(kAnnounce + kFrame)},
      {"a typed DOWNLOAD and its file",
       {"@", "download .bashrc\r\n", kAnnounce, kFrame, "\rC:\\>"},
       Text("download .bashrc\r\n" + kAnnounce) + kStored + Text("\rC:\\>")},
      {"the prompt after the file closes the gate",
       {"@", kAnnounce, kFrame, "\rC:\\>", kFrame},
       Text(kAnnounce) + kStored + Text("\rC:\\>" + kFrame)},
      {"a batch end closes the gate",
       {"@", kAnnounce, kFrame, kFrame, kEsc + "Z", kFrame, kEsc + "Z"},
       Text(kAnnounce) + kStored + kStored + "Z:|" + Text(kFrame + kEsc + "Z")},
      {"a DOWNLOAD that finds nothing",
       {"@", "download x\r\nFile not found.\r\n\rC:\\>", kAnnounce, kFrame},
       Text("download x\r\nFile not found.\r\n\rC:\\>" + kAnnounce + kFrame)},
      {"the announcement in pieces",
       {"@", "Download of a", "starts in 15 ", "seconds.\r", "\n", kFrame},
       Text("Download of astarts in 15 seconds.\r\n") + kStored},
      {"the two halves on different lines",
       {"@", "Download of a\r\n", "starts in 15 seconds.\r\n", kFrame},
       Text("Download of a\r\nstarts in 15 seconds.\r\n" + kFrame)},
      {"--get after its own command", {"!", kFrame, kEsc + "Z"}, kStored + "Z:|"},
      // The PC withholds its prompt, and the user types another command.
      {"a typed LIST after the file closes the gate",
       {"@", kAnnounce, kFrame, "#", "list x.txt\r\n", kFrame},
       Text(kAnnounce) + kStored + Text("list x.txt\r\n" + kFrame)},
      {"a typed LIST before the announcement",
       {"@", "#", kAnnounce, kFrame},
       Text(kAnnounce + kFrame)},
  };
  // Three cases turn on a single transition. After "File not found." the prompt follows a line
  // end, so kCommand becomes kClosed and the later announcement has no effect. With the halves on
  // different lines, the line feed between them clears the announcement's start. In the batch case
  // the first ESC 'Z' closes the gate, so the second one is recorded as text.
  for (const Case& c : cases) {
    FrameGate gate;
    // The receiver keeps a pointer to the gate, so the gate is declared first and destroyed after
    // it.
    FrameReceiver receiver(&gate);
    RecordingSink sink;
    for (const std::string& step : c.steps) {
      if (step == "@") {
        gate.ExpectDownload();
      } else if (step == "#") {
        gate.OtherCommand();
      } else if (step == "!") {
        gate.Open();
      } else {
        receiver.Feed(step, sink);
      }
    }
    EXPECT_EQ(sink.record, c.record) << c.what;
  }
}

}  // namespace
}  // namespace quaylink::remote

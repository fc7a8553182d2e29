#include "remote/frame_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "remote/frame_receiver.h"

namespace quaylink::remote {
namespace {

const std::string kEsc = "\x1b";
const std::string kFrame = kEsc + "N.bashrc" + kEsc + "Fevil" + kEsc + "E";
const std::string kAnnounce = "Download of .bashrcstarts in 15 seconds.\r\n";

// Notes text as it is and every file as "<NAME:DATA>".
class RecordingSink final : public FrameSink {
 public:
  void OnText(std::string_view text) override { seen.append(text); }
  void OnFileStart(const std::string& name) override { seen += "<" + name + ":"; }
  void OnFileData(std::string_view data) override { seen.append(data); }
  void OnFileEnd() override { seen += ">"; }
  void OnBatchEnd() override { seen += "|"; }
  void OnBadFrame(const std::string&) override {}
  std::string seen;
};

TEST(FrameGate, FramesAreFilesOnlyBetweenADownloadsAnnouncementAndItsEnd) {
  // Each step: "@" a DOWNLOAD is typed, "#" another command is typed, "!"
  // frames are expected (--get), anything else arrives from the PC.
  struct Case {
    const char* what;
    std::vector<std::string> steps;
    std::string seen;
  } cases[] = {
      {"a frame inside a listing",
       {"list x\r\n", kFrame, "\rC:\\>"},
       "list x\r\n" + kFrame + "\rC:\\>"},
      {"an announcement nobody asked for", {kAnnounce, kFrame}, kAnnounce + kFrame},
      {"a typed DOWNLOAD and its file",
       {"@", "download .bashrc\r\n", kAnnounce, kFrame, "\rC:\\>"},
       "download .bashrc\r\n" + kAnnounce + "<.bashrc:evil>\rC:\\>"},
      {"the prompt after the file closes the gate",
       {"@", kAnnounce, kFrame, "\rC:\\>", kFrame},
       kAnnounce + "<.bashrc:evil>\rC:\\>" + kFrame},
      {"a batch end closes the gate",
       {"@", kAnnounce, kFrame, kFrame, kEsc + "Z", kFrame, kEsc + "Z"},
       kAnnounce + "<.bashrc:evil><.bashrc:evil>|" + kFrame + kEsc + "Z"},
      {"a DOWNLOAD that finds nothing",
       {"@", "download x\r\nFile not found.\r\n\rC:\\>", kAnnounce, kFrame},
       "download x\r\nFile not found.\r\n\rC:\\>" + kAnnounce + kFrame},
      {"the announcement in pieces",
       {"@", "Download of a", "starts in 15 ", "seconds.\r", "\n", kFrame},
       "Download of astarts in 15 seconds.\r\n<.bashrc:evil>"},
      {"the two halves on different lines",
       {"@", "Download of a\r\n", "starts in 15 seconds.\r\n", kFrame},
       "Download of a\r\nstarts in 15 seconds.\r\n" + kFrame},
      {"--get after its own command", {"!", kFrame, kEsc + "Z"}, "<.bashrc:evil>|"},
      // The PC withholds its prompt, and the user types another command.
      {"a typed LIST after the file closes the gate",
       {"@", kAnnounce, kFrame, "#", "list x.txt\r\n", kFrame},
       kAnnounce + "<.bashrc:evil>list x.txt\r\n" + kFrame},
      {"a typed LIST before the announcement", {"@", "#", kAnnounce, kFrame}, kAnnounce + kFrame},
  };
  for (const Case& c : cases) {
    FrameGate gate;
    FrameReceiver receiver;
    receiver.set_gate(&gate);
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
    EXPECT_EQ(sink.seen, c.seen) << c.what;
  }
}

}  // namespace
}  // namespace quaylink::remote

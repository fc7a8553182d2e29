#include "remote/put_get.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/scripted_line.h"
#include "tests/support/server_fixture.h"

namespace quaylink::remote {
namespace {

const std::string kEsc = "\x1b";
const std::string kXoff = "\x13";
const std::string kXon = "\x11";

TEST(RunGet, StoresAHostileNameSafelyBesideAnExistingFile) {
  testing::TempDir dir;
  dir.WriteFile("evil_.txt", "mine");
  ScriptedLine line;
  line.Deliver("\r\n\rC:\\>");  // the answer to the line end typed first
  // The first line echoes the typed command exactly, line end included; RunGet opens its frame
  // gate only for that echo.
  line.Deliver("download ../evil.txt\r\nDownload of ../evil\x01.txtstarts in 15 seconds.\r\n");
  line.Deliver(kEsc + "N../evil\x01.txt" + kEsc + "Fda" + kEsc + "B1B" + kEsc + "B41" + kEsc +
               "E\rC:\\>");
  SessionOptions options;
  options.download_dir = dir.path();
  EXPECT_EQ(RunGet(line, "../evil.txt", options), kExitSuccess);
  // The leading "\r" is the line end RunGet types to get a fresh prompt before its command.
  EXPECT_EQ(line.wire, "\rdownload ../evil.txt\r");
  EXPECT_EQ(dir.ReadFile("evil_.txt"), "mine");
  // In the frame ESC B1B and ESC B41 stand for the bytes 0x1B and 0x41. The literal is split
  // because "\x1bA" would read as one longer hex escape.
  EXPECT_EQ(dir.ReadFile("evil_.txt.1"),
            "da\x1b"
            "A");
  EXPECT_NE(access((dir.path() + "/../evil\x01.txt").c_str(), F_OK), 0);
}

TEST(RunGet, ALineLostInsideAFrameKeepsWhatCameAndFails) {
  testing::TempDir dir;
  ScriptedLine line;
  line.Deliver("\r\n\rC:\\>");
  line.Deliver("download a.bin\r\n" + kEsc + "Na.bin" + kEsc + "Fpar");
  // The line fails after "par" with no end of frame, so the data must stay under the partial name
  // only.
  line.Fail();
  SessionOptions options;
  options.download_dir = dir.path();
  EXPECT_EQ(RunGet(line, "a.bin", options), kExitFailure);
  EXPECT_FALSE(dir.Exists("a.bin"));
  EXPECT_EQ(dir.ReadFile("a.bin.partial"), "par");
}

TEST(RunPut, TakesThePcsVerdictAfterTheClosingPause) {
  struct Case {
    const char* verdict;
    int status;
  } cases[] = {{"\rC:\\>", kExitSuccess}, {"Upload failed.\r\n\rC:\\>", kExitFailure}};
  testing::TempDir dir;
  // The ESC at the end must go out as ESC B1B, since a bare one would read as a frame mark.
  dir.WriteFile("letter.txt", "Dear PC,\x1b");
  for (const Case& c : cases) {
    ScriptedLine line;
    // A stale "Waiting for upload" before the answer to the line end is not
    // taken for this UPLOAD's.
    line.Deliver("Waiting for upload\r\n\r\n\rC:\\>");
    line.Deliver("upload\r\nWaiting for upload\r\n");
    line.Deliver(kXoff);  // the PC creates the file
    line.Deliver(kXon);
    // This second XON opens the watch for the verdict in RunPut; the first pair came when the file
    // was created.
    line.Deliver(kXoff + kXon + c.verdict);  // ... and closes it
    SessionOptions options;
    EXPECT_EQ(RunPut(line, dir.Path("letter.txt"), options), c.status) << c.verdict;
    EXPECT_EQ(line.wire,
              "\rupload\r" + kEsc + "Nletter.txt" + kEsc + "FDear PC," + kEsc + "B1B" + kEsc + "E");
  }
}

// An UPLOAD already waiting drops the line end: the probe finds it, and the
// frame follows "No N after Esc." at once. At the prompt the probe's echo is
// removed with DEL and UPLOAD typed. A PC that answers neither gets no frame.
TEST(RunPut, FindsAnUploadWaitingAlreadyAndNeverGuesses) {
  testing::TempDir dir;
  dir.WriteFile("a.txt", "hi");
  const std::string probe = kEsc + "\x01";
  const std::string frame = kEsc + "Na.txt" + kEsc + "Fhi" + kEsc + "E";
  const std::string closing = kXoff + kXon + kXoff + kXon + "\rC:\\>";
  struct Case {
    const char* what;
    // What the PC sends, each after the program has last written the
    // first of the pair ("" at once).
    std::vector<std::pair<std::string, std::string>> answers;
    int status;
    std::string wire;
  } cases[] = {
      {"waiting already",
       {{probe, "No N after Esc.\r\n"}, {frame, closing}},
       kExitSuccess,
       "\r" + probe + frame},
      {"at the prompt after all",
       {{probe, "\x01"}, {"upload\r", "\b \bupload\r\nWaiting for upload\r\n"}, {frame, closing}},
       kExitSuccess,
       "\r" + probe + "\x7fupload\r" + frame},
      {"typed just now, the text crossing the line end",
       {{"", "Waiting for upload\r\n"}, {frame, closing}},
       kExitSuccess,
       "\r" + frame},
      {"silent throughout", {}, kExitFailure, "\r" + probe},
      {"a prompt path is no echo", {{probe, "\rC:\\x1>"}}, kExitFailure, "\r" + probe},
  };
  for (const Case& c : cases) {
    ScriptedLine line;
    for (const auto& [after, answer] : c.answers) {
      if (!after.empty()) line.AwaitWrite(after);
      line.Deliver(answer);
    }
    SessionOptions options;
    options.line_end_answer_ms = 50;
    options.timeout_ms = 200;
    EXPECT_EQ(RunPut(line, dir.Path("a.txt"), options), c.status) << c.what;
    EXPECT_EQ(line.wire, c.wire) << c.what;
  }
}

}  // namespace
}  // namespace quaylink::remote

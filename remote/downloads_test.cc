/*
 * Feeds raw bytes through a FrameReceiver into Downloads, then checks the files in a temporary
 * folder, the counters and the captured screen. The cases cover whole frames, a folder that does
 * not exist, a frame that breaks off, one the PC marks as cut off, and the countdown before a
 * file. The receiver passes text outside the frames to the same store, so several cases also check
 * that it survives.
 */
#include "remote/downloads.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/captured_screen.h"
#include "tests/support/server_fixture.h"

namespace quaylink::remote {
namespace {

const std::string kEsc = "\x1b";

// A whole frame: ESC N and the name, ESC F and the data, ESC E. Data are inserted as they are, so
// they must not contain ESC.
std::string Frame(const std::string& name, const std::string& data) {
  return kEsc + "N" + name + kEsc + "F" + data + kEsc + "E";
}

TEST(Downloads, StoresABatchBesideExistingFilesAndShowsTheTextAround) {
  testing::TempDir dir;
  // Takes the name of the second frame, so that one has to be stored as b.txt.1.
  dir.WriteFile("b.txt", "mine");
  SessionOptions options;
  options.download_dir = dir.path();
  CapturedScreen captured(options);
  std::string watched;
  Downloads downloads(captured.screen(), captured.options(), nullptr,
                      [&](std::string_view text) { watched.append(text); });
  FrameReceiver receiver;
  // ESC Z ends the batch and is counted, not shown; the carriage return and prompt after it are
  // text again.
  receiver.Feed("one\r\n" + Frame("a.txt", "first") + Frame("b.txt", "second") + kEsc + "Z\rC:\\>",
                downloads);
  EXPECT_EQ(dir.ReadFile("a.txt"), "first");
  EXPECT_EQ(dir.ReadFile("b.txt"), "mine");
  EXPECT_EQ(dir.ReadFile("b.txt.1"), "second");
  EXPECT_EQ(downloads.stored(), 2);
  EXPECT_EQ(downloads.failed(), 0);
  EXPECT_EQ(downloads.batch_ends(), 1);
  EXPECT_EQ(captured.text(), "one\r\n\rC:\\>");
  EXPECT_EQ(watched, "one\r\n\rC:\\>");
  EXPECT_NE(captured.messages().find("b.txt exists already; storing this one as b.txt.1"),
            std::string::npos);
}

TEST(Downloads, AFrameThatCannotBeStoredIsReadThroughAndCountsAsFailed) {
  testing::TempDir dir;
  SessionOptions options;
  // The folder is never created, so opening the file fails at the start of the frame.
  options.download_dir = dir.Path("missing");
  CapturedScreen captured(options);
  Downloads downloads(captured.screen(), captured.options());
  FrameReceiver receiver;
  receiver.Feed(Frame("a.txt", "lost") + "after", downloads);
  EXPECT_EQ(downloads.stored(), 0);
  EXPECT_EQ(downloads.failed(), 1);
  // The end of the frame counts although nothing was stored, and the text after it still reaches
  // the screen.
  EXPECT_EQ(downloads.file_ends(), 1);
  EXPECT_EQ(captured.text(), "after");
  EXPECT_NE(captured.messages().find("could not store a.txt completely"), std::string::npos);
}

TEST(Downloads, AnAbandonedFrameKeepsWhatArrivedAndCountsAsFailedOnce) {
  testing::TempDir dir;
  SessionOptions options;
  options.download_dir = dir.path();
  CapturedScreen captured(options);
  {
    Downloads downloads(captured.screen(), captured.options());
    FrameReceiver receiver;
    // Occupies the first partial name, so the broken frame must move on to the numbered one.
    dir.WriteFile("a.bin.partial", "an earlier try");
    // No ESC E follows: the frame is still open, with 3 bytes received, when Abandon() is called.
    receiver.Feed(kEsc + "Na.bin" + kEsc + "Fpar", downloads);
    downloads.Abandon();
    EXPECT_EQ(downloads.failed(), 1);
    EXPECT_EQ(downloads.stored(), 0);
  }  // the destructor finds nothing open any more
  // Never under the name of a complete file, and never over an earlier part.
  EXPECT_FALSE(dir.Exists("a.bin"));
  EXPECT_EQ(dir.ReadFile("a.bin.partial"), "an earlier try");
  EXPECT_EQ(dir.ReadFile("a.bin.partial.1"), "par");
  // Compared in full after the destructor has run, so a second report from it would fail the test.
  EXPECT_EQ(captured.messages(),
            "quaylink-term: a.bin is incomplete: only 3 bytes arrived before the transfer broke "
            "off; kept as a.bin.partial.1\n");
}

// The PC could not read the whole file: it marks the frame as cut off before
// its file end. What arrived is kept as NAME.partial, and counts as failed.
TEST(Downloads, AFrameCutOffByThePcIsKeptAsPartialAndCountsAsFailed) {
  testing::TempDir dir;
  SessionOptions options;
  options.download_dir = dir.path();
  CapturedScreen captured(options);
  Downloads downloads(captured.screen(), captured.options());
  FrameReceiver receiver;
  // ESC B41 stands for the byte 0x41, the letter A, so "some" becomes the 5 bytes "someA". ESC C
  // then marks the frame as cut off before ESC E ends it. The whole frame behind it shows that the
  // mark does not carry over to the next file.
  receiver.Feed(kEsc + "Nbad.bin" + kEsc + "Fsome" + kEsc + "B41" + kEsc + "C" + kEsc + "E" +
                    Frame("good.bin", "whole"),
                downloads);
  EXPECT_EQ(downloads.failed(), 1);
  EXPECT_EQ(downloads.stored(), 1);
  EXPECT_FALSE(dir.Exists("bad.bin"));
  EXPECT_EQ(dir.ReadFile("bad.bin.partial"), "someA");
  EXPECT_EQ(dir.ReadFile("good.bin"), "whole");
  EXPECT_NE(captured.messages().find("bad.bin is incomplete: the PC could not read it after 5 "
                                     "bytes; kept as bad.bin.partial"),
            std::string::npos)
      << captured.messages();
}

TEST(Downloads, CountsDownTheAnnouncedWaitUntilTheFileStarts) {
  testing::TempDir dir;
  SessionOptions options;
  options.download_dir = dir.path();
  // The test reads the countdown from the captured messages, so live progress is switched on.
  options.live_progress = true;
  CapturedScreen captured(options);
  FrameGate gate;
  // The store and the receiver share one gate: the receiver's text raises the announcement count,
  // and Tick() reads it.
  Downloads downloads(captured.screen(), captured.options(), &gate);
  FrameReceiver receiver(&gate);
  downloads.Tick();  // nothing announced: nothing shown
  EXPECT_EQ(captured.messages(), "");
  // The gate is told to expect a download before the announcement arrives.
  gate.ExpectDownload();
  receiver.Feed("Download of a.binstarts in 15 seconds.\r\n", downloads);
  downloads.Tick();
  downloads.Tick();  // the same second is not shown again
  // The leading carriage return and the closing ESC [K redraw one line in place. The count still
  // reads 15 because less than a second has passed.
  EXPECT_EQ(captured.messages(), "\rthe download starts in 15 s\x1b[K");
  receiver.Feed(kEsc + "Na.bin" + kEsc + "Fx" + kEsc + "E", downloads);
  downloads.Tick();
  std::string messages = captured.messages();
  // The first "starts in" begins at index 14, so a search from 20 finds only a second one, which
  // would mean that the countdown went on after the file started.
  EXPECT_EQ(messages.find("starts in", 20), std::string::npos) << messages;
  EXPECT_EQ(dir.ReadFile("a.bin"), "x");
}

}  // namespace
}  // namespace quaylink::remote

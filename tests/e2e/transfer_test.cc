// DOWNLOAD and UPLOAD on the real binary over a pseudo-terminal, the test
// playing the remote computer's transfer program byte by byte.
//
// Every DOWNLOAD sits out the real 15-second wait after its announcement, so
// there are few of them, one case per test (ctest runs them in parallel).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/pty_session_posix.h"
#include "tests/support/test_bytes.h"
#include "transfer/format.h"

namespace quaylink::testing {
namespace {

const std::string kE(1, '\x1b');
const std::string kPrompt = "\rC:\\>";
constexpr int kAfterTheWaitMs = 25000;

SessionOptions NoPollWait() {
  SessionOptions options;
  options.comport = "Polltimeout=0\n";
  return options;
}

// The frame the PC sends for `content`: every byte escaped.
std::string SentFrame(const std::string& name, const std::string& content) {
  std::string frame = transfer::Header(name);
  for (char c : content) frame += transfer::EscapedByte(static_cast<uint8_t>(c));
  return frame + transfer::FileEnd();
}

// Types `line` and takes its echo and line end.
void Type(PtySession& session, const std::string& line) {
  session.Send(line + "\r");
  EXPECT_EQ(session.ReadUntil(line + "\r\n"), line + "\r\n");
}

void Quit(PtySession& session) {
  Type(session, "quit");
  EXPECT_EQ(session.ReadUntil("Bye\r\n"), "Bye." + kPrompt + "Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
}

long FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

TEST(TransferE2e, DownloadsEveryByteValue) {
  PtySession session(NoPollWait());
  session.drive().WriteFile("all.bin", AllByteValues());
  session.ReadGreeting();
  Type(session, "download all.bin");
  EXPECT_EQ(session.ReadUntil("\r\n"), "Download of all.binstarts in 15 seconds.\r\n");
  // Nothing comes during the wait.
  EXPECT_EQ(session.ReadFor(1000), "");
  std::string expected = SentFrame("all.bin", AllByteValues()) + kPrompt;
  EXPECT_EQ(session.ReadUntil(kPrompt, kAfterTheWaitMs), expected);
  Quit(session);
}

TEST(TransferE2e, DownloadsABatchPastAnEntryThatCannotBeOpened) {
  PtySession session(NoPollWait());
  session.drive().WriteFile("a.txt", "hi");
  session.drive().MakeDirectory("b");
  session.drive().WriteFile("c.bin", "");
  session.ReadGreeting();
  Type(session, "download *");
  EXPECT_EQ(session.ReadUntil("\r\n"), "Download of a.txtstarts in 15 seconds.\r\n");
  // C:\ of a PC also holds its windows directory, which does not open as a file.
  std::string expected = SentFrame("a.txt", "hi") + "File not found.\r\n" + SentFrame("c.bin", "") +
                         (UnderWine() ? "File not found.\r\n" : "") + transfer::BatchEnd() +
                         kPrompt;
  EXPECT_EQ(session.ReadUntil(kPrompt, kAfterTheWaitMs), expected);
  Quit(session);
}

// With the settings' default poll wait: a pause sent during the announcement
// wait is read by the first poll and holds the data until resume.
TEST(TransferE2e, DownloadPausesAtXoffUntilXon) {
  PtySession session;
  session.drive().WriteFile("twelve.bin", "abcdefghijkl");
  session.ReadGreeting();
  Type(session, "download twelve.bin");
  EXPECT_EQ(session.ReadUntil("\r\n"), "Download of twelve.binstarts in 15 seconds.\r\n");
  session.Send("\x13");
  std::string frame = SentFrame("twelve.bin", "abcdefghijkl");
  size_t first_four = transfer::Header("twelve.bin").size() + 16;
  EXPECT_EQ(session.ReadBytes(first_four, kAfterTheWaitMs), frame.substr(0, first_four));
  EXPECT_EQ(session.ReadFor(700), "");
  session.Send("\x11");
  EXPECT_EQ(session.ReadUntil(kPrompt), frame.substr(first_four) + kPrompt);
  Quit(session);
}

TEST(TransferE2e, UploadsEveryByteValuePlainAndEscaped) {
  PtySession session(NoPollWait());
  session.ReadGreeting();
  Type(session, "upload");
  EXPECT_EQ(session.ReadUntil("\r\n"), "Waiting for upload\r\n");
  std::string data;
  for (char c : AllByteValues()) {
    data += c == '\x1b' ? transfer::EscapedByte(27) : std::string(1, c);
  }
  for (char c : AllByteValues()) data += transfer::EscapedByte(static_cast<uint8_t>(c));
  session.Send(transfer::Header("docs/all.bin") + data + transfer::FileEnd());
  EXPECT_EQ(session.ReadUntil(kPrompt), "\x13\x11\x13\x11" + kPrompt);
  EXPECT_EQ(session.drive().ReadFile("all.bin"), AllByteValues() + AllByteValues());
  Quit(session);
}

TEST(TransferE2e, UploadsAnEmptyFile) {
  PtySession session(NoPollWait());
  session.drive().WriteFile("empty.bin", "older content");
  session.ReadGreeting();
  Type(session, "upload");
  EXPECT_EQ(session.ReadUntil("\r\n"), "Waiting for upload\r\n");
  session.Send(transfer::Header("empty.bin") + transfer::FileEnd());
  EXPECT_EQ(session.ReadUntil(kPrompt), "\x13\x11\x13\x11" + kPrompt);
  EXPECT_TRUE(session.drive().Exists("empty.bin"));
  EXPECT_EQ(session.drive().ReadFile("empty.bin"), "");
  Quit(session);
}

// The received bytes are in the file as soon as the sender stops, and stay
// there when the line then goes away in the middle of the file.
TEST(TransferE2e, UploadKeepsTheBytesReceivedWhenTheLineFails) {
  PtySession session(NoPollWait());
  session.ReadGreeting();
  Type(session, "upload");
  EXPECT_EQ(session.ReadUntil("\r\n"), "Waiting for upload\r\n");
  const long size = 100000;
  session.Send(transfer::Header("cut.bin") + std::string(size, 'x'));
  std::string path = session.drive().Path("cut.bin");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (FileSize(path) < size && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(FileSize(path), size);
  session.pty().Hangup();
  EXPECT_EQ(session.WaitExit(), 1);
  EXPECT_EQ(session.FatalMessage(), "ReadFile failed");
  EXPECT_TRUE(session.drive().ReadFile("cut.bin") == std::string(size, 'x'));
}

}  // namespace
}  // namespace quaylink::testing

// A remote computer that stops reading for a while: the server waits for the
// line as long as it is held, and every byte arrives once it reads again.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/pty_session_posix.h"
#include "transfer/format.h"

namespace quaylink::testing {
namespace {

const std::string kPrompt = "\rC:\\>";
constexpr int kHoldMs = 3000;
// Far more than a pseudo-terminal holds, so that the server meets a full
// line in the middle of a write.
constexpr size_t kBeforeTheHold = 100000;

std::string Pseudorandom(size_t size) {
  std::string bytes;
  uint32_t x = 12345;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1103515245 + 12345;
    bytes.push_back(static_cast<char>(x >> 16));
  }
  return bytes;
}

void Type(PtySession& session, const std::string& line) {
  session.Send(line + "\r");
  EXPECT_EQ(session.ReadUntil(line + "\r\n"), line + "\r\n");
}

// Reads a part, holds the line for 3 s, then reads up to the prompt.
std::string ReadWithAHold(PtySession& session, int first_timeout_ms) {
  std::string received = session.ReadBytes(kBeforeTheHold, first_timeout_ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(kHoldMs));
  return received + session.ReadUntil(kPrompt, 20000);
}

void Quit(PtySession& session) {
  Type(session, "quit");
  EXPECT_EQ(session.ReadUntil("Bye\r\n"), "Bye." + kPrompt + "Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST(HeldLineE2e, DownloadArrivesWholeAfterTheReaderPaused) {
  SessionOptions options;
  options.comport = "Polltimeout=0\n";
  PtySession session(options);
  const std::string content = Pseudorandom(256 << 10);
  session.drive().WriteFile("big.bin", content);
  session.ReadGreeting();
  Type(session, "download big.bin");
  EXPECT_EQ(session.ReadUntil("\r\n"), "Download of big.binstarts in 15 seconds.\r\n");
  std::string frame = transfer::Header("big.bin");
  for (char c : content) frame += transfer::EscapedByte(static_cast<uint8_t>(c));
  frame += transfer::FileEnd();
  std::string received = ReadWithAHold(session, 25000);
  // Compared as a flag, so that a failure does not print a megabyte.
  EXPECT_EQ(received.size(), frame.size() + kPrompt.size());
  EXPECT_TRUE(received == frame + kPrompt);
  Quit(session);
}

TEST(HeldLineE2e, ListingLinesArriveWholeAfterTheReaderPaused) {
  PtySession session;
  std::string text;
  std::string expected = "\f\f";
  for (int i = 0; i < 4000; ++i) {
    std::string line = std::to_string(i) + ": " + std::string(70, static_cast<char>('a' + i % 26));
    text += line + "\r\n";
    expected += line + "\r\n";
  }
  session.drive().WriteFile("lines.txt", text);
  session.ReadGreeting();
  Type(session, "list lines.txt");
  // At the first page pause: go on without pausing again.
  session.Send("\x1bR");
  std::string received = ReadWithAHold(session, 10000);
  EXPECT_EQ(received.size(), expected.size() + kPrompt.size());
  EXPECT_TRUE(received == expected + kPrompt);
  Quit(session);
}

}  // namespace
}  // namespace quaylink::testing

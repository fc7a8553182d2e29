/*
 * Checks FileSend against temporary files, a scripted line and a captured screen: first the
 * refusals in Open(), then one successful and one failed send with the messages they leave.
 */
#include "remote/file_send.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/captured_screen.h"
#include "tests/support/scripted_line.h"
#include "tests/support/server_fixture.h"

namespace quaylink::remote {
namespace {

const std::string kEsc = "\x1b";

TEST(FileSend, RefusesWhatCannotGoBeforeTheLineSeesAnything) {
  testing::TempDir dir;
  // The hex escape ends at the n, which is no hex digit, so the name holds a real ESC byte.
  dir.WriteFile("esc\x1bname", "x");
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {dir.Path("none"),
       "quaylink-term: cannot send " + dir.Path("none") + ": No such file or directory\n"},
      {dir.path(), "quaylink-term: cannot send " + dir.path() + " is not a regular file\n"},
      {dir.Path("esc\x1bname"), "quaylink-term: a name holding ESC cannot be sent\n"},
  };
  for (const Case& c : cases) {
    // A new screen for each case, so each message is compared alone and in full.
    CapturedScreen captured;
    FileSend send(captured.screen());
    EXPECT_FALSE(send.Open(c.path));
    EXPECT_EQ(captured.messages(), c.message);
  }
}

TEST(FileSend, SendsTheFileUnderItsBareNameAndPassesThePcsTextOn) {
  testing::TempDir dir;
  dir.WriteFile("a.txt", "abc");
  CapturedScreen captured;
  ScriptedLine line;
  // Queued before the send, so the PC's text arrives while the frame goes out and must reach the
  // callback.
  line.Deliver("hi");
  FileSend send(captured.screen());
  ASSERT_TRUE(send.Open(dir.Path("a.txt")));
  FlowGate gate;
  std::string incoming;
  EXPECT_EQ(send.Send(line, gate, 1000, [&](std::string_view bytes) { incoming.append(bytes); }),
            SendResult::kSent);
  send.ReportSent();
  EXPECT_EQ(line.wire, kEsc + "Na.txt" + kEsc + "Fabc" + kEsc + "E");
  EXPECT_EQ(incoming, "hi");
  // rfind with position 0 tests for a prefix; the time after it varies from run to run.
  EXPECT_EQ(captured.messages().rfind("quaylink-term: sent a.txt: 3 bytes in ", 0), 0u);

  // The same line now fails its writes. The wire was compared before this, and the second send
  // gets a fresh screen.
  line.fail_writes = true;
  CapturedScreen failed;
  FileSend again(failed.screen());
  ASSERT_TRUE(again.Open(dir.Path("a.txt")));
  SendResult result = again.Send(line, gate, 1000, nullptr);
  EXPECT_EQ(result, SendResult::kLineFailed);
  again.ReportFailed(result, "; more");
  EXPECT_EQ(failed.messages(), std::string("quaylink-term: sending a.txt failed: ") +
                                   SendResultText(result) + "; more\n");
}

}  // namespace
}  // namespace quaylink::remote

// Kermit on the real binary over a pseudo-terminal: KSEND, KRECEIVE and
// KSERVER with the real C-Kermit and G-Kermit on a pty of their own, joined
// to the server's line by a relay that can look at or change the bytes.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/kermit_peer_posix.h"
#include "tests/support/pty_session_posix.h"

namespace quaylink::testing {
namespace {

const std::string kPrompt = "\rC:\\>";

void Quit(PtySession& session) {
  session.Send("quit\r");
  session.ReadUntil("Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
}

// Without [General] Protocols=1 the Kermit words are what they were: no
// command, so the line end and the prompt, and nothing starts.
TEST(KermitE2e, WithoutTheSettingTheWordsGetTodaysBytes) {
  SessionOptions options;
  options.comport = "Polltimeout=0\n";
  PtySession session(options);
  session.drive().WriteFile("a.txt", "a");
  session.ReadGreeting();
  for (const char* line : {"ksend", "ksend a.txt", "kreceive", "kserver", "kermit -x",
                           "kermit -s a.txt", "kermit -r", "kermit"}) {
    EXPECT_EQ(session.Ask(line), "\r\n" + kPrompt) << line;
    EXPECT_EQ(session.ReadFor(200), "") << line;
  }
  Quit(session);
}

}  // namespace
}  // namespace quaylink::testing

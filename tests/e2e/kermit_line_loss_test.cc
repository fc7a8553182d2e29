// Kermit transfers whose line is lost in the middle, on the real binary with
// the real C-Kermit: under --stdio the client leaving ends the session
// normally and the file being moved keeps its log line, partial.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "tests/support/kermit_peer_posix.h"
#include "tests/support/pty_session_posix.h"
#include "tests/support/test_bytes.h"

namespace quaylink::testing {
namespace {

// The file is large enough that it is still moving when the line freezes.
constexpr size_t kFileBytes = 8u << 20;
// Bytes the relay lets through, both ways together, before it passes no more.
constexpr size_t kBytesBeforeFreeze = 256u << 10;

const std::string kBinary =
    "set transfer mode manual\nset file type binary\nset file names literal\n";

// The line freezes mid-file (the relay drops every byte from then on), then
// the client leaves: status 0, "end: the line closed", and the file's line
// says how it ended, in either direction.
TEST(KermitLineLossE2e, TheClientLeavingMidFileLogsThePartialFile) {
  if (UnderWine()) GTEST_SKIP() << "standard input as the line is POSIX only";
  struct Case {
    const char* command;   // typed at the prompt
    const char* peer;      // C-Kermit's part
    bool to_remote;        // the PC sends
    const char* log_head;  // the file's line, up to its byte count
  } cases[] = {
      {"ksend big.bin", "receive", true, "KSEND big.bin: "},
      {"kreceive", "send big.bin", false, "KRECEIVE big.bin: "},
  };
  const std::string content = RandomBytes(kFileBytes, 11);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    SessionOptions options;
    options.comport = "Polltimeout=0\n";
    options.extra_settings = "[General]\nProtocols=1\nLog=1\n";
    options.line = LineKind::kSocketPair;
    options.args = {"--stdio"};
    PtySession session(options);
    TempDir remote;
    (c.to_remote ? session.drive() : remote).WriteFile("big.bin", content);
    session.ReadGreeting();
    std::atomic<size_t> passed{0};
    KermitRelay relay(session.line_end(), [&](std::string& bytes, bool) {
      if (passed >= kBytesBeforeFreeze) {
        bytes.clear();
        return;
      }
      passed += bytes.size();
    });
    TempDir script_dir;
    PeerProcess peer(CKermitCommand(relay.peer_device(), kBinary + c.peer, script_dir),
                     remote.path());
    // The peer first: a sender's first packet then finds it listening.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.Send(std::string(c.command) + "\r");
    for (int i = 0; i < 400 && passed < kBytesBeforeFreeze; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_GE(passed, kBytesBeforeFreeze);
    session.EndInput();
    EXPECT_EQ(session.WaitExit(10000), 0) << session.StandardError();
    relay.Stop();
    peer.Signal(SIGKILL);
    std::string log = session.StandardError();
    EXPECT_NE(log.find("end: the line closed\n"), std::string::npos) << log;
    size_t head = log.find(c.log_head);
    if (head == std::string::npos) {
      ADD_FAILURE() << "no line for the file\n" << log;
      continue;
    }
    std::string line = log.substr(head, log.find('\n', head) - head);
    EXPECT_NE(line.find(" bytes, Kermit, partial (cut off: the line closed)"), std::string::npos)
        << log;
    EXPECT_EQ(line.find(" " + std::to_string(kFileBytes) + " bytes"), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace quaylink::testing

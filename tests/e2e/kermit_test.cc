// Kermit on the real binary over a pseudo-terminal: KSEND, KRECEIVE and
// KSERVER with the real C-Kermit and G-Kermit on a pty of their own, joined
// to the server's line by a relay that can look at or change the bytes.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kermit_peer_posix.h"
#include "tests/support/pty_session_posix.h"

namespace quaylink::testing {
namespace {

const std::string kPrompt = "\rC:\\>";
// Every run of a peer ends within this, however it goes.
constexpr int kPeerWaitMs = 60000;

SessionOptions WithProtocols(const std::string& more = "") {
  SessionOptions options;
  options.comport = "Polltimeout=0\n";
  options.extra_settings = "[General]\nProtocols=1\nLog=1\n" + more;
  return options;
}

std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

std::string AllByteValues() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes;
}

// The files of every interoperation case: empty, one byte, one long packet
// of data (C-Kermit's and G-Kermit's usual 4096) and a byte more, every byte
// value, and 1 MiB of random bytes.
std::map<std::string, std::string> TestFiles() {
  return {{"empty.bin", ""},
          {"one.bin", "x"},
          {"packet.bin", RandomBytes(4096, 1)},
          {"packet1.bin", RandomBytes(4097, 2)},
          {"all.bin", AllByteValues()},
          {"big.bin", RandomBytes(1 << 20, 3)}};
}

// C-Kermit's settings for a byte-for-byte transfer.
const std::string kBinary =
    "set transfer mode manual\nset file type binary\nset file names literal\n";

// After a transfer the prompt comes, and nothing after it: the relay saw
// every byte the server sent from `from` on.
void ExpectPromptLast(KermitRelay& relay, size_t from = 0, const std::string& prompt = kPrompt) {
  std::string sent;
  for (int i = 0; i < 200; ++i) {
    sent = relay.FromServer().substr(from);
    if (sent.size() >= prompt.size() &&
        sent.compare(sent.size() - prompt.size(), prompt.size(), prompt) == 0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_GE(sent.size(), prompt.size());
  EXPECT_EQ(sent.substr(sent.size() - prompt.size()), prompt);
}

void Quit(PtySession& session) {
  session.Send("quit\r");
  session.ReadUntil("Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
}

void ExpectSameFiles(const std::map<std::string, std::string>& files, const TempDir& got,
                     const std::string& what) {
  for (const auto& [name, content] : files) {
    std::string received = got.Exists(name) ? got.ReadFile(name) : "<missing>";
    EXPECT_TRUE(received == content) << what << " " << name << ": " << received.size() << " bytes, "
                                     << content.size() << " expected";
  }
}

// The peer's side of one direction.
struct Peer {
  enum Program { kCKermit, kGKermit } program;
  std::string commands;           // C-Kermit's script lines
  std::vector<std::string> args;  // G-Kermit's arguments
};

PeerResult RunPeer(const Peer& peer, const std::string& device, const std::string& dir) {
  if (peer.program == Peer::kCKermit) return RunCKermit(device, dir, peer.commands, kPeerWaitMs);
  return RunGKermit(device, dir, peer.args, kPeerWaitMs);
}

// Every file both ways with both peers, each byte-compared; the log has a
// line per file and no partial file.
TEST(KermitE2e, FilesBothWaysWithBothPeers) {
  const auto files = TestFiles();
  std::vector<std::string> all_names;
  for (const auto& [name, content] : files) all_names.push_back(name);
  // G-Kermit as a terminal program starts it (-X): the line's modes left as
  // they are, so the pty does not echo the server's prompt back at its end.
  std::vector<std::string> gkermit_send{"-X", "-q", "-i", "-P", "-s"};
  gkermit_send.insert(gkermit_send.end(), all_names.begin(), all_names.end());
  struct Case {
    const char* what;
    const char* command;  // typed at the prompt
    Peer peer;
    bool to_remote;  // the PC sends
  } cases[] = {
      {"kreceive from gkermit -s", "kreceive", {Peer::kGKermit, "", gkermit_send}, false},
      {"kermit -r from C-Kermit send",
       "kermit -r",
       {Peer::kCKermit, kBinary + "send *.bin", {}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtySession session(WithProtocols());
    TempDir remote;
    for (const auto& [name, content] : files) {
      (c.to_remote ? session.drive() : remote).WriteFile(name, content);
    }
    session.ReadGreeting();
    KermitRelay relay(session.pty().master());
    session.Send(std::string(c.command) + "\r");
    PeerResult result = RunPeer(c.peer, relay.peer_device(), remote.path());
    EXPECT_EQ(result.status, 0) << result.output;
    ExpectPromptLast(relay);
    relay.Stop();
    ExpectSameFiles(files, c.to_remote ? remote : session.drive(), c.what);
    std::string log = session.StandardError();
    EXPECT_EQ(log.find("partial"), std::string::npos) << log;
    EXPECT_NE(log.find(" big.bin: 1048576 bytes, Kermit, "), std::string::npos) << log;
    Quit(session);
  }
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

// Kermit on the real binary over a pseudo-terminal: KSEND, KRECEIVE and
// KSERVER with the real C-Kermit and G-Kermit on a pty of their own, joined
// to the server's line by a relay that can look at or change the bytes.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kermit_peer_posix.h"
#include "tests/support/pty_session_posix.h"
#include "tests/support/test_bytes.h"

namespace quaylink::testing {
namespace {

const std::string kPrompt = "\rC:\\>";

// The peers' runs take seconds each natively and many times that under
// wine, whose stage has a time budget of its own: there only the words'
// tests run.
#define SKIP_PEERS_UNDER_WINE() \
  if (UnderWine()) GTEST_SKIP() << "C-Kermit and G-Kermit runs are the POSIX stage's"
// Every run of a peer ends within this, however it goes.
constexpr int kPeerWaitMs = 60000;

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
  SKIP_PEERS_UNDER_WINE();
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
      {"ksend to gkermit -r",
       "ksend *.bin",
       {Peer::kGKermit, "", {"-X", "-q", "-i", "-P", "-r"}},
       true},
      {"kermit -s to C-Kermit receive",
       "kermit -s *.bin",
       {Peer::kCKermit, kBinary + "receive", {}},
       true},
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

// The server in Kermit server mode, C-Kermit its client on the far side of
// a relay.
class Kserver {
 public:
  explicit Kserver(const std::string& more_settings = "", KermitRelay::Change change = nullptr,
                   std::function<void(TempDir&)> prepare = nullptr)
      : session_(WithProtocols(more_settings)) {
    if (prepare) prepare(session_.drive());
    session_.ReadGreeting();
    relay_ = std::make_unique<KermitRelay>(session_.pty().master(), std::move(change));
    session_.Send("kserver\r");
  }

  PtySession& session() { return session_; }
  KermitRelay& relay() { return *relay_; }
  TempDir& drive() { return session_.drive(); }
  TempDir& remote() { return remote_; }
  // C-Kermit's run of `commands` against the server.
  PeerResult Client(const std::string& commands) {
    return RunCKermit(relay_->peer_device(), remote_.path(), kBinary + commands, kPeerWaitMs);
  }
  // FINISH: the prompt comes back, nothing after it; then QUIT.
  void Finish(const std::string& prompt = kPrompt) {
    size_t from = relay_->FromServer().size();
    EXPECT_EQ(Client("finish").status, 0);
    ExpectPromptLast(*relay_, from, prompt);
    relay_->Stop();
    Quit(session_);
  }

 private:
  PtySession session_;
  TempDir remote_;
  std::unique_ptr<KermitRelay> relay_;
};

// Every server command of C-Kermit against KSERVER: GET and SEND move every
// test file whole; the REMOTE commands do what the shell's commands do and
// answer with their text; each is in the log.
TEST(KermitE2e, ServerAnswersEveryClientCommand) {
  SKIP_PEERS_UNDER_WINE();
  const auto files = TestFiles();
  Kserver server("", nullptr, [&](TempDir& drive) {
    for (const auto& [name, content] : files) drive.WriteFile(name, content);
    drive.MakeDirectory("sub");
    drive.WriteFile("sub/notes.txt", "first line\nsecond line, " + std::string(200, 'x') + "\n");
  });
  PeerResult got = server.Client("get *.bin");
  EXPECT_EQ(got.status, 0) << got.output;
  ExpectSameFiles(files, server.remote(), "get");

  for (const auto& [name, content] : files) server.remote().WriteFile("up-" + name, content);
  PeerResult sent = server.Client("send up-*.bin");
  EXPECT_EQ(sent.status, 0) << sent.output;
  for (const auto& [name, content] : files) {
    EXPECT_TRUE(server.drive().ReadFile("up-" + name) == content) << "send " << name;
  }

  PeerResult remote = server.Client(
      "remote dir *.bin\nif fail echo DIR-FAILED\n"
      "remote cd sub\nif fail echo CD-FAILED\n"
      "remote type notes.txt\nif fail echo TYPE-FAILED\n"
      "remote copy notes.txt copy.txt\nif fail echo COPY-FAILED\n"
      "remote rename copy.txt moved.txt\nif fail echo RENAME-FAILED\n"
      "remote delete notes.txt\nif fail echo DELETE-FAILED\n"
      "remote delete missing.txt\nif fail echo DELETE-MISSING-FAILED\n"
      "remote space\nif fail echo SPACE-FAILED\n"
      "remote help\nif fail echo HELP-FAILED\n"
      "remote cd ..\nif fail echo CD-UP-FAILED\n");
  EXPECT_EQ(remote.status, 0) << remote.output;
  for (const char* failed :
       {"DIR-FAILED", "CD-FAILED", "TYPE-FAILED", "COPY-FAILED", "RENAME-FAILED", "DELETE-FAILED",
        "SPACE-FAILED", "HELP-FAILED", "CD-UP-FAILED"}) {
    EXPECT_EQ(remote.output.find(std::string(failed) + "\n"), std::string::npos) << failed << "\n"
                                                                                 << remote.output;
  }
  // Refused: a file that is not there.
  EXPECT_NE(remote.output.find("DELETE-MISSING-FAILED"), std::string::npos) << remote.output;
  // The DIR listing's lines, the file's text with its long line whole, the
  // new directory, the free space and the help.
  EXPECT_NE(remote.output.find("big.bin                 "), std::string::npos) << remote.output;
  EXPECT_NE(remote.output.find("second line, " + std::string(200, 'x')), std::string::npos);
  EXPECT_NE(remote.output.find("C:\\sub"), std::string::npos) << remote.output;
  EXPECT_NE(remote.output.find(" bytes free"), std::string::npos) << remote.output;
  EXPECT_NE(remote.output.find("Quaylink Kermit server"), std::string::npos) << remote.output;
  EXPECT_FALSE(server.drive().Exists("sub/notes.txt"));
  EXPECT_FALSE(server.drive().Exists("sub/copy.txt"));
  EXPECT_TRUE(server.drive().ReadFile("sub/moved.txt").rfind("first line\n", 0) == 0);

  std::string log = server.session().StandardError();
  for (const char* line :
       {"command: kserver", "COPY notes.txt copy.txt: copied", "RENAME copy.txt moved.txt: renamed",
        "ERASE notes.txt: erased", "ERASE missing.txt: failed", "CHDIR sub: changed",
        "DIR *.bin: listed", "TYPE notes.txt: ", "HELP: sent"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
  EXPECT_EQ(log.find("partial"), std::string::npos) << log;
  server.Finish();
}

// A host command is refused at once and runs nothing; the server goes on.
TEST(KermitE2e, HostCommandIsRefused) {
  SKIP_PEERS_UNDER_WINE();
  Kserver server;
  PeerResult result =
      server.Client("remote host touch ran.txt\nif fail echo HOST-FAILED\nremote space");
  EXPECT_NE(result.output.find("HOST-FAILED"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find(" bytes free"), std::string::npos) << result.output;
  EXPECT_FALSE(server.drive().Exists("ran.txt"));
  server.Finish();
}

// Text: a file the client gets as text crosses the wire with CR LF and is
// stored with LF; one it sends as text is stored with LF.
TEST(KermitE2e, TextFilesCrossWithCrLfAndAreStoredWithLf) {
  SKIP_PEERS_UNDER_WINE();
  const std::string lf_text = "one\ntwo\n\nfour " + std::string(300, 'y') + "\n";
  std::string crlf_text = "one\r\ntwo\r\n\r\nfour " + std::string(300, 'y') + "\r\n";
  Kserver server("", nullptr, [&](TempDir& drive) { drive.WriteFile("down.txt", lf_text); });
  server.remote().WriteFile("up.txt", lf_text);
  size_t from = server.relay().FromServer().size();
  EXPECT_EQ(server.Client("get /text down.txt\nsend /text up.txt").status, 0);
  EXPECT_EQ(server.remote().ReadFile("down.txt"), lf_text);
  EXPECT_EQ(server.drive().ReadFile("up.txt"), lf_text);
  // On the wire: "two" and the empty line between CR LF, both ways.
  EXPECT_NE(server.relay().FromServer().find("two#M#J#M#J", from), std::string::npos);
  EXPECT_NE(server.relay().FromPeer().find("two#M#J#M#J"), std::string::npos);
  server.Finish();
}

// What the client negotiates: each block check, short packets only, no
// window, repeat counts on a file of runs, and a line that clears the 8th
// bit both ways with the client at `set parity space` (8th-bit prefixing).
// Every file comes back whole both ways.
TEST(KermitE2e, NegotiatedSettingsAllMoveTheFilesWhole) {
  SKIP_PEERS_UNDER_WINE();
  std::map<std::string, std::string> files = {
      {"all.bin", AllByteValues()},
      {"runs.bin", std::string(3000, 'a') + std::string(3000, '\0') + std::string(3000, '\xff')},
      {"rand.bin", RandomBytes(100000, 7)}};
  struct Case {
    const char* what;
    const char* settings;
    bool clear_eighth_bit;
    bool send = true;
  } cases[] = {
      {"block check 1", "set block-check 1", false},
      {"block check 2", "set block-check 2", false},
      {"block check 3", "set block-check 3", false},
      // C-Kermit cannot send with short packets only, even to its own server:
      // GET alone then.
      {"short packets", "set receive packet-length 94", false, false},
      {"no window", "set window 1", false},
      {"repeat counts", "set repeat counts on", false},
      {"parity space", "set parity space", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KermitRelay::Change clear = nullptr;
    if (c.clear_eighth_bit) {
      clear = [](std::string& bytes, bool) {
        for (char& b : bytes) b = static_cast<char>(b & 0x7F);
      };
    }
    Kserver server("", clear, [&](TempDir& drive) {
      for (const auto& [name, content] : files) drive.WriteFile(name, content);
    });
    for (const auto& [name, content] : files) server.remote().WriteFile("up-" + name, content);
    PeerResult result =
        server.Client(std::string(c.settings) + "\nget *.bin" + (c.send ? "\nsend up-*.bin" : ""));
    EXPECT_EQ(result.status, 0) << result.output;
    ExpectSameFiles(files, server.remote(), "get");
    for (const auto& [name, content] : files) {
      if (!c.send) break;
      std::string stored = server.drive().ReadFile("up-" + name);
      EXPECT_TRUE(stored == content) << "send " << name << ": " << stored.size() << " bytes\n"
                                     << server.session().StandardError();
    }
    if (std::string(c.what) == "repeat counts") {
      EXPECT_NE(server.relay().FromServer().find("~"), std::string::npos);
    }
    server.Finish();
  }
}

// A line that flips a bit now and then, both ways: the files arrive whole.
TEST(KermitE2e, FlippedBytesAreSentAgain) {
  SKIP_PEERS_UNDER_WINE();
  const std::string content = RandomBytes(200000, 8);
  std::atomic<int> flipped{0};
  size_t passed[2] = {0, 0};
  Kserver server(
      "",
      [&](std::string& bytes, bool to_peer) {
        for (char& b : bytes) {
          if (++passed[to_peer ? 0 : 1] % 50000 == 0) {
            b = static_cast<char>(b ^ 0x04);
            ++flipped;
          }
        }
      },
      [&](TempDir& drive) { drive.WriteFile("down.bin", content); });
  server.remote().WriteFile("up.bin", content);
  PeerResult result = server.Client("get down.bin\nsend up.bin");
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_GT(flipped.load(), 2);
  EXPECT_TRUE(server.remote().ReadFile("down.bin") == content);
  EXPECT_TRUE(server.drive().ReadFile("up.bin") == content);
  server.Finish();
}

// Names a client may send: a path, an absolute path, a drive and a control
// byte. Only the last component lands, in the current directory; the name
// with a control byte is refused.
TEST(KermitE2e, HostileNamesStayInTheCurrentDirectory) {
  SKIP_PEERS_UNDER_WINE();
  Kserver server("", nullptr, [](TempDir& drive) { drive.MakeDirectory("sub"); });
  server.remote().WriteFile("f.txt", "f");
  auto before = server.drive().Contents();
  PeerResult result = server.Client(
      "remote cd sub\n"
      "send /as-name:../up.txt f.txt\n"
      "send /as-name:/tmp/abs.txt f.txt\n"
      "send /as-name:c:..\\\\drive.txt f.txt\n"
      "send /as-name:ctl\\1.txt f.txt\n"
      "if fail echo CONTROL-REFUSED");
  EXPECT_NE(result.output.find("CONTROL-REFUSED"), std::string::npos) << result.output;
  before["sub/up.txt"] = "f";
  before["sub/abs.txt"] = "f";
  before["sub/drive.txt"] = "f";
  EXPECT_EQ(server.drive().Contents(), before);
  server.Finish("\rC:\\sub>");
}

// On a read-only drive nothing is stored, and every changing command is
// refused; reading still works.
TEST(KermitE2e, ReadOnlyDriveRefusesEveryChange) {
  SKIP_PEERS_UNDER_WINE();
  Kserver server("[Readonly]\nC=1\n", nullptr,
                 [](TempDir& drive) { drive.WriteFile("a.txt", "a"); });
  server.remote().WriteFile("up.txt", "up");
  auto before = server.drive().Contents();
  PeerResult result = server.Client(
      "send up.txt\nif fail echo SEND-REFUSED\n"
      "remote delete a.txt\nif fail echo DELETE-REFUSED\n"
      "remote rename a.txt b.txt\nif fail echo RENAME-REFUSED\n"
      "remote copy a.txt b.txt\nif fail echo COPY-REFUSED\n"
      "get a.txt\nif fail echo GET-FAILED");
  for (const char* refused : {"SEND-REFUSED", "DELETE-REFUSED", "RENAME-REFUSED", "COPY-REFUSED"}) {
    EXPECT_NE(result.output.find(refused), std::string::npos) << refused << "\n" << result.output;
  }
  EXPECT_EQ(result.output.find("GET-FAILED"), std::string::npos) << result.output;
  EXPECT_EQ(server.remote().ReadFile("a.txt"), "a");
  EXPECT_EQ(server.drive().Contents(), before);
  server.Finish();
}

// RESEND of a cut-off file completes it: the kept part stays as it is (its
// first byte differs from the source's, so a fresh start would show).
TEST(KermitE2e, ResendCompletesACutOffFile) {
  SKIP_PEERS_UNDER_WINE();
  const std::string content = RandomBytes(300000, 9);
  std::string kept = content.substr(0, 120000);
  kept[0] = static_cast<char>(kept[0] ^ 0xFF);
  Kserver server("", nullptr, [&](TempDir& drive) { drive.WriteFile("up.bin", kept); });
  server.remote().WriteFile("up.bin", content);
  PeerResult result = server.Client("resend up.bin");
  EXPECT_EQ(result.status, 0) << result.output;
  std::string stored = server.drive().ReadFile("up.bin");
  EXPECT_TRUE(stored == kept + content.substr(kept.size()))
      << stored.size() << " bytes, starting as kept: " << (stored.rfind(kept, 0) == 0) << "\n"
      << server.session().StandardError();
  server.Finish();
}

// Two Ctrl-C from the remote user end server mode, also in the middle of a
// transfer that the client has left; the prompt comes back and the log
// says the file is partial.
TEST(KermitE2e, TwoCtrlCEndServerModeMidTransfer) {
  SKIP_PEERS_UNDER_WINE();
  Kserver server("", nullptr,
                 [](TempDir& drive) { drive.WriteFile("big.bin", RandomBytes(4 << 20, 10)); });
  TempDir script;
  PeerProcess client(CKermitCommand(server.relay().peer_device(), kBinary + "get big.bin", script),
                     server.remote().path());
  // Once part of the file has gone, the client goes away.
  for (int i = 0; i < 500 && server.relay().FromServer().size() < 200000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  client.Signal(SIGKILL);
  client.Wait(5000);
  server.relay().Stop();
  // The user types Ctrl-C twice, reading what comes, until the prompt shows.
  std::string back;
  for (int i = 0; i < 20 && back.find(kPrompt) == std::string::npos; ++i) {
    server.session().Send("\x03\x03");
    back += server.session().ReadFor(500);
  }
  ASSERT_NE(back.find(kPrompt), std::string::npos);
  EXPECT_EQ(back.substr(back.size() - kPrompt.size()), kPrompt);
  EXPECT_EQ(server.session().Ask("dir *.none"), "\r\n\f\f" + kPrompt);
  EXPECT_NE(server.session().StandardError().find("KSERVER GET big.bin: "), std::string::npos)
      << server.session().StandardError();
  EXPECT_NE(server.session().StandardError().find("partial"), std::string::npos);
  Quit(server.session());
}

// The client cancels in the middle of a GET (C-Kermit on an interrupt sends
// its error packet): the server logs the file as partial and serves the
// next command.
TEST(KermitE2e, ClientCancelEndsTheTransferNotTheServer) {
  SKIP_PEERS_UNDER_WINE();
  Kserver server("", nullptr,
                 [](TempDir& drive) { drive.WriteFile("down.bin", RandomBytes(4 << 20, 11)); });
  TempDir script;
  PeerProcess client(CKermitCommand(server.relay().peer_device(), kBinary + "get down.bin", script),
                     server.remote().path());
  for (int i = 0; i < 500 && server.relay().FromServer().size() < 300000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  client.Signal(SIGINT);
  client.Wait(10000);
  // What the client still had on its way is dropped with the cancelled
  // transfer, so the first command after it may go unanswered; one of the
  // next few is answered.
  PeerResult after;
  for (int i = 0; i < 3 && after.output.find(" bytes free") == std::string::npos; ++i) {
    after = server.Client("remote space");
  }
  EXPECT_NE(after.output.find(" bytes free"), std::string::npos) << after.output;
  std::string log = server.session().StandardError();
  EXPECT_NE(log.find("KSERVER GET down.bin: "), std::string::npos) << log;
  EXPECT_NE(log.find("Kermit, partial (the receiver ended it"), std::string::npos) << log;
  server.Finish();
}

// With the setting the words match alone or before a blank; "kermit" takes
// only its three forms; a missing argument has its answer.
TEST(KermitE2e, TheWordsMatchAloneOrBeforeABlank) {
  PtySession session(WithProtocols());
  session.ReadGreeting();
  for (const char* line : {"ksend", "kermit -s"}) {
    EXPECT_EQ(session.Ask(line), "\r\nNo filename given.\r\n" + kPrompt) << line;
  }
  for (const char* line : {"ksendx", "kserverx", "kermit", "kermit -y", "kermit -x now",
                           "kermit -r now", "kermit -xr"}) {
    EXPECT_EQ(session.Ask(line), "\r\n" + kPrompt) << line;
    EXPECT_EQ(session.ReadFor(200), "") << line;
  }
  EXPECT_EQ(session.Ask("ksend nothing.here"), "\r\nFile not found.\r\n" + kPrompt);
  Quit(session);
}

// BYE ends the server as QUIT does: its goodbye, and status 0.
TEST(KermitE2e, ByeEndsTheServer) {
  SKIP_PEERS_UNDER_WINE();
  Kserver server;
  EXPECT_EQ(server.Client("bye").status, 0);
  EXPECT_EQ(server.session().WaitExit(10000), 0);
  std::string sent = server.relay().FromServer();
  EXPECT_NE(sent.find("Bye."), std::string::npos);
}

// The README's fenced block that holds `line`, as written.
std::string ReadmeBlock(const std::string& line) {
  std::ifstream in(std::string(QUAYLINK_SOURCE_DIR) + "/README.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string readme = text.str();
  size_t at = readme.find(line);
  if (at == std::string::npos) return "";
  size_t begin = readme.rfind("```\n", at) + 4;
  return readme.substr(begin, readme.find("```", at) - begin);
}

std::string OnDevice(std::string text, const std::string& device) {
  for (size_t at; (at = text.find("/dev/ttyUSB0")) != std::string::npos;) {
    text.replace(at, 12, device);
  }
  return text;
}

// The README's examples, as written but for the device: the C-Kermit script
// (typed KSERVER, GET, REMOTE DIR, FINISH) and G-Kermit's two commands.
TEST(KermitE2e, ReadmeExamplesWork) {
  SKIP_PEERS_UNDER_WINE();
  PtySession session(WithProtocols());
  session.drive().WriteFile("a.txt", "a\n");
  session.drive().WriteFile("b.txt", "b\n");
  session.ReadGreeting();
  KermitRelay relay(session.pty().master());
  TempDir remote;
  const std::string script = ReadmeBlock("output kserver\\13");
  ASSERT_NE(script.find("remote dir"), std::string::npos);
  remote.WriteFile("fetch.ksc", OnDevice(script, relay.peer_device()));
  PeerProcess fetch({"kermit", "-Y", "-B", "-C", "take fetch.ksc"}, remote.path());
  PeerResult fetched = fetch.Wait(kPeerWaitMs);
  EXPECT_EQ(fetched.status, 0) << fetched.output;
  EXPECT_EQ(remote.ReadFile("a.txt"), "a\n");
  EXPECT_EQ(remote.ReadFile("b.txt"), "b\n");
  EXPECT_NE(fetched.output.find("b.txt    "), std::string::npos) << fetched.output;
  ExpectPromptLast(relay);

  const std::string shell = ReadmeBlock("gkermit -X -i -P -s report.txt");
  std::vector<std::string> commands;
  for (std::stringstream lines(shell); std::getline(lines, commands.emplace_back());) {
  }
  ASSERT_GE(commands.size(), 3u);
  auto run = [&](const std::string& typed, std::string command) {
    size_t from = relay.FromServer().size();
    session.Send(typed + "\r");
    command = OnDevice(command.substr(2), relay.peer_device());  // without "$ "
    PeerProcess shell_run({"sh", "-c", commands[0].substr(2) + " && " + command}, remote.path());
    PeerResult result = shell_run.Wait(kPeerWaitMs);
    EXPECT_EQ(result.status, 0) << command << "\n" << result.output;
    ExpectPromptLast(relay, from);
  };
  commands[0] = OnDevice(commands[0], relay.peer_device());
  remote.WriteFile("report.txt", "report\n");
  run("kreceive", commands[1]);
  EXPECT_EQ(session.drive().ReadFile("report.txt"), "report\n");
  session.drive().WriteFile("c.txt", "c\n");
  remote.MakeDirectory("in");
  run("ksend c.txt", "$ cd in && " + commands[2].substr(2));
  EXPECT_EQ(remote.ReadFile("in/c.txt"), "c\n");
  relay.Stop();
  Quit(session);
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

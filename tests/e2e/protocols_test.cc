// XMODEM, YMODEM and ZMODEM on the real binary over a pseudo-terminal, with
// lrzsz (sz, rz, sb, rb, sx, rx) as the remote computer's side, or the test
// playing a peer byte by byte where a peer must misbehave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "modem/zmodem.h"
#include "tests/support/pty_session_posix.h"
#include "tests/support/test_bytes.h"

namespace quaylink::testing {
namespace {

using modem::ZEncoder;
using modem::ZHeader;

const std::string kPrompt = "\rC:\\>";
constexpr int kPeerWaitMs = 120000;

// The files of every interoperation case: empty, one byte, one block, one
// block and a byte, every byte value, and 1 MiB of random bytes.
// XMODEM waits for an answer to every 128 bytes, and under wine each
// answer takes long: its large file is smaller there.
std::map<std::string, std::string> TestFiles(size_t block) {
  size_t big = block == 128 && UnderWine() ? 64 << 10 : 1 << 20;
  return {{"empty.bin", ""},
          {"one.bin", "x"},
          {"block.bin", RandomBytes(block, 1)},
          {"block1.bin", RandomBytes(block + 1, 2)},
          {"all.bin", AllByteValues()},
          {"big.bin", RandomBytes(big, 3)}};
}

// Starts an lrzsz program in `dir` with the line as its standard input and
// output, as the remote computer runs it. `line` is the pty master unless a
// relay stands between.
pid_t StartPeer(int line, const std::string& dir, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(line, 0);
    dup2(line, 1);
    dup2(null_fd, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Runs an lrzsz program as StartPeer does; its exit status (-1: killed at
// the time-out).
int RunPeer(int line, const std::string& dir, const std::vector<std::string>& args,
            int timeout_ms = kPeerWaitMs) {
  pid_t pid = StartPeer(line, dir, args);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// After a transfer the prompt comes, and nothing after it: no byte of the
// protocol's end was left for the command line to echo.
void ExpectPromptLast(PtySession& session, const std::string& prompt = kPrompt) {
  std::string got = session.ReadUntil(prompt, 10000);
  EXPECT_EQ(got.substr(got.size() >= prompt.size() ? got.size() - prompt.size() : 0), prompt);
  EXPECT_EQ(session.ReadFor(500), "");
}

void Quit(PtySession& session) {
  session.Send("quit\r");
  session.ReadUntil("Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
}

// XMODEM carries no length: the received file is the sent one padded with
// SUB to a whole block.
std::string Padded(const std::string& content) {
  return content + std::string((128 - content.size() % 128) % 128, '\x1a');
}

struct Direction {
  const char* name;
  size_t block;
  std::string command;            // typed at the prompt; "{}" is the file name
  std::vector<std::string> peer;  // lrzsz's command line; "{}" is the file name
  bool to_remote;                 // the PC sends
  bool one_file_each;             // XMODEM: one run per file
};

std::vector<std::string> Expand(const std::vector<std::string>& args, const std::string& name,
                                const std::map<std::string, std::string>& files) {
  std::vector<std::string> out;
  for (const std::string& a : args) {
    if (a == "{}") {
      out.push_back(name);
    } else if (a == "{all}") {
      for (const auto& [file, content] : files) out.push_back(file);
    } else {
      out.push_back(a);
    }
  }
  return out;
}

std::string ExpandText(std::string text, const std::string& name) {
  size_t at = text.find("{}");
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

void RunDirection(const Direction& d) {
  SCOPED_TRACE(d.name);
  PtySession session(WithProtocols());
  TempDir remote;
  auto files = TestFiles(d.block);
  for (const auto& [name, content] : files) {
    if (d.to_remote) {
      session.drive().WriteFile(name, content);
    } else {
      remote.WriteFile(name, content);
    }
  }
  session.ReadGreeting();
  std::vector<std::string> runs;
  if (d.one_file_each) {
    for (const auto& [name, content] : files) runs.push_back(name);
  } else {
    runs.push_back("");
  }
  for (const std::string& name : runs) {
    // The command's echo and the protocol's first bytes are the peer's to
    // read: the test reads nothing until the peer has ended.
    session.Send(ExpandText(d.command, name) + "\r");
    EXPECT_EQ(RunPeer(session.pty().master(), remote.path(), Expand(d.peer, name, files)), 0)
        << name;
    ExpectPromptLast(session);
  }
  for (const auto& [name, content] : files) {
    TempDir& got = d.to_remote ? remote : session.drive();
    std::string received = got.Exists(name) ? got.ReadFile(name) : "<missing>";
    std::string expected = d.one_file_each ? Padded(content) : content;
    EXPECT_TRUE(received == expected)
        << name << ": " << received.size() << " bytes, " << expected.size() << " expected";
  }
  std::string log = session.StandardError();
  EXPECT_EQ(log.find("partial"), std::string::npos) << log;
  Quit(session);
}

TEST(ProtocolsE2e, SzToLrzszRz) {
  RunDirection({"sz/rz", 1024, "sz *.bin", {"rz"}, true, false});
}
TEST(ProtocolsE2e, RzFromLrzszSz) {
  RunDirection({"rz/sz", 1024, "rz", {"sz", "{all}"}, false, false});
}
TEST(ProtocolsE2e, SbToLrzszRb) {
  RunDirection({"sb/rb", 1024, "sb *.bin", {"rb"}, true, false});
}
TEST(ProtocolsE2e, RbFromLrzszSb) {
  RunDirection({"rb/sb", 1024, "rb", {"sb", "{all}"}, false, false});
}
TEST(ProtocolsE2e, SxToLrzszRx) {
  RunDirection({"sx/rx", 128, "sx {}", {"rx", "{}"}, true, true});
}
TEST(ProtocolsE2e, RxFromLrzszSx) {
  RunDirection({"rx/sx", 128, "rx {}", {"sx", "{}"}, false, true});
}

// A hostile sender: names with a path keep their last component and land in
// the current directory, a name with a control byte is skipped, and nothing
// is created anywhere else.
TEST(ProtocolsE2e, HostileNamesFromSzStayInTheCurrentDirectory) {
  PtySession session(WithProtocols());
  session.drive().MakeDirectory("sub");
  TempDir remote;
  remote.MakeDirectory("work");
  remote.MakeDirectory("work/a");
  remote.WriteFile("up.txt", "up");
  remote.WriteFile("work/a/b.txt", "b");
  remote.WriteFile("abs.txt", "abs");
  remote.WriteFile("work/ctl\x01.txt", "ctl");
  auto before = session.drive().Contents();
  session.ReadGreeting();
  const std::string in_sub = "\rC:\\sub>";
  EXPECT_EQ(session.Ask("chdir sub", in_sub), "\r\n" + in_sub);
  session.Send("rz\r");
  EXPECT_EQ(
      RunPeer(session.pty().master(), remote.Path("work"),
              {"sz", "--full-path", "../up.txt", "a/b.txt", remote.Path("abs.txt"), "ctl\x01.txt"}),
      0);
  ExpectPromptLast(session, in_sub);
  before["sub/up.txt"] = "up";
  before["sub/b.txt"] = "b";
  before["sub/abs.txt"] = "abs";
  EXPECT_EQ(session.drive().Contents(), before);
  EXPECT_NE(session.StandardError().find(PerPlatform("RZ ctl\\x01.txt", "RZ ctl%01.txt") +
                                         ": 0 bytes, ZMODEM, refused"),
            std::string::npos)
      << session.StandardError();
  Quit(session);
}

// On a read-only drive RZ stores nothing: every file is skipped.
TEST(ProtocolsE2e, ReadOnlyDriveStoresNothing) {
  PtySession session(WithProtocols("[Readonly]\nC=1\n"));
  TempDir remote;
  remote.WriteFile("a.txt", "a");
  remote.WriteFile("b.txt", "b");
  session.drive().WriteFile("a.txt", "old");
  auto before = session.drive().Contents();
  session.ReadGreeting();
  session.Send("rz\r");
  RunPeer(session.pty().master(), remote.path(), {"sz", "a.txt", "b.txt"});
  ExpectPromptLast(session);
  EXPECT_EQ(session.drive().Contents(), before);
  Quit(session);
}

// The bytes a ZMODEM sender puts on the line, built as the test needs them.
std::string Offer(ZEncoder& encoder, const std::string& name, const std::string& facts) {
  std::string info = name;
  info.push_back('\0');
  info += facts;
  info.push_back('\0');
  std::string out = encoder.BinaryHeader(ZHeader::Flags(modem::kZfile, modem::kZcbin), true);
  encoder.AppendSubpacket(&out, reinterpret_cast<const uint8_t*>(info.data()), info.size(),
                          modem::kZcrcw, true);
  return out;
}

// Five CAN from the remote end the command in either direction: the prompt
// comes back, the partial file is kept and the log says it is partial.
TEST(ProtocolsE2e, CancelFromTheRemoteReturnsToThePrompt) {
  PtySession session(WithProtocols());
  session.drive().WriteFile("big.bin", RandomBytes(200000, 4));
  session.ReadGreeting();
  const std::string cancel = std::string(5, '\x18') + std::string(5, '\b');

  session.Send("rz\r");
  session.ReadUntil("\x11", 5000);  // our ZRINIT
  ZEncoder encoder;
  std::string data = "partial data";
  std::string frame = Offer(encoder, "cut.bin", "1000");
  frame += encoder.BinaryHeader(ZHeader::At(modem::kZdata, 0), true);
  encoder.AppendSubpacket(&frame, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                          modem::kZcrcg, true);
  session.Send(frame);
  session.ReadUntil("\x11", 5000);  // its ZRPOS
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  session.Send(cancel);
  ExpectPromptLast(session);
  EXPECT_EQ(session.drive().ReadFile("cut.bin"), data);
  EXPECT_NE(session.StandardError().find("RZ cut.bin: 12 bytes, ZMODEM, partial (cancelled)"),
            std::string::npos)
      << session.StandardError();

  session.Send("sz big.bin\r");
  session.ReadUntil("\x11", 5000);  // ZRQINIT
  session.Send(ZEncoder::HexHeader(
      ZHeader::Flags(modem::kZrinit, modem::kCanFdx | modem::kCanOvio | modem::kCanFc32)));
  session.ReadUntil(std::string("\x18k", 2), 5000);  // the offer
  session.Send(ZEncoder::HexHeader(ZHeader::At(modem::kZrpos, 0)));
  session.ReadFor(100);
  session.Send(cancel);
  ExpectPromptLast(session);
  EXPECT_NE(session.StandardError().find("SZ big.bin: "), std::string::npos);
  EXPECT_NE(session.StandardError().find("ZMODEM, partial"), std::string::npos);
  Quit(session);
}

// A stop signal or a hang-up of the line in the middle of a receive: the
// file keeps the bytes that arrived, under its name, and the log says it is
// partial and why.
TEST(ProtocolsE2e, ReceiveCutOffKeepsWhatArrivedAndSaysPartial) {
  if (UnderWine()) GTEST_SKIP() << "a stop signal and a hang-up are the POSIX session's";
  struct Case {
    const char* what;
    const char* command;
    std::vector<std::string> peer;
    const char* log_head;  // up to the byte count
    const char* log_tail;
    bool hang_up;
    // A hang-up is found by the read or by the write that meets it first:
    // the server may still be answering bytes that came before it.
    const char* or_tail = nullptr;
  } cases[] = {
      {"RZ, signal",
       "rz",
       {"sz", "cut.bin"},
       "RZ cut.bin: ",
       " bytes, ZMODEM, partial (cut off: signal 15)\n",
       false},
      {"RB, signal",
       "rb",
       {"sb", "cut.bin"},
       "RB cut.bin: ",
       " bytes, YMODEM, partial (cut off: signal 15)\n",
       false},
      {"RX, signal",
       "rx cut.bin",
       {"sx", "cut.bin"},
       "RX cut.bin: ",
       " bytes, XMODEM, partial (cut off: signal 15)\n",
       false},
      {"RZ, hang-up",
       "rz",
       {"sz", "cut.bin"},
       "RZ cut.bin: ",
       " bytes, ZMODEM, partial (cut off: ReadFile failed)\n",
       true,
       " bytes, ZMODEM, partial (cut off: WriteFile failed)\n"},
  };
  const std::string data = RandomBytes(8 << 20, 5);
  for (const Case& c : cases) {
    PtySession session(WithProtocols());
    TempDir remote;
    remote.WriteFile("cut.bin", data);
    session.ReadGreeting();
    session.Send(std::string(c.command) + "\r");
    pid_t peer = StartPeer(session.pty().master(), remote.path(), c.peer);
    // Some data have arrived: the file on the drive has grown.
    const std::string path = session.drive().Path("cut.bin");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::error_code error;
    while (
        (!std::filesystem::exists(path, error) || std::filesystem::file_size(path, error) == 0) &&
        std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (c.hang_up) {
      // The peer's end of the line goes first, then the test's: the device
      // is gone for the server.
      kill(peer, SIGKILL);
      waitpid(peer, nullptr, 0);
      session.pty().Hangup();
    } else {
      session.Signal(SIGTERM);
    }
    session.WaitExit(10000);
    if (!c.hang_up) {
      kill(peer, SIGKILL);
      waitpid(peer, nullptr, 0);
    }
    std::string kept = session.drive().ReadFile("cut.bin");
    EXPECT_FALSE(kept.empty()) << c.what;
    EXPECT_LT(kept.size(), data.size()) << c.what;
    EXPECT_EQ(data.substr(0, kept.size()), kept) << c.what << ": a prefix of what was sent";
    std::string line = c.log_head + std::to_string(kept.size()) + c.log_tail;
    const std::string& log = session.StandardError();
    bool found = log.find(line) != std::string::npos;
    if (c.or_tail) {
      found = found ||
              log.find(c.log_head + std::to_string(kept.size()) + c.or_tail) != std::string::npos;
    }
    EXPECT_TRUE(found) << c.what << "\n" << log;
  }
}

// The files SZ and SB send land on the remote side with the mode lrzsz's
// own pair gives them under the same umask: readable by all, writable by
// the owner unless the PC's file is read-only.
TEST(ProtocolsE2e, SentFilesLandWithTheModeOfLrzszsOwnPair) {
  if (UnderWine()) GTEST_SKIP() << "the modes are the POSIX remote's";
  mode_t old_umask = umask(022);
  PtySession session(WithProtocols());
  TempDir source;
  for (TempDir* dir : {&session.drive(), &source}) {
    dir->WriteFile("rw.txt", "read and write");
    dir->WriteFile("ro.txt", "read only");
    chmod(dir->Path("rw.txt").c_str(), 0644);
    chmod(dir->Path("ro.txt").c_str(), 0444);
  }
  auto mode_of = [](const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
  };
  session.ReadGreeting();
  for (const char* protocol : {"z", "b"}) {
    TempDir ours;
    TempDir theirs;
    session.Send(std::string("s") + protocol + " r*.txt\r");
    EXPECT_EQ(RunPeer(session.pty().master(), ours.path(), {std::string("r") + protocol}), 0);
    ExpectPromptLast(session);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    pid_t sender =
        StartPeer(pair[0], source.path(), {std::string("s") + protocol, "rw.txt", "ro.txt"});
    EXPECT_EQ(RunPeer(pair[1], theirs.path(), {std::string("r") + protocol}), 0);
    waitpid(sender, nullptr, 0);
    close(pair[0]);
    close(pair[1]);
    for (const char* name : {"rw.txt", "ro.txt"}) {
      EXPECT_EQ(ours.ReadFile(name), source.ReadFile(name)) << protocol << " " << name;
      EXPECT_NE(mode_of(theirs.Path(name)), 0u) << protocol << " " << name;
      EXPECT_EQ(mode_of(ours.Path(name)), mode_of(theirs.Path(name))) << protocol << " " << name;
    }
  }
  umask(old_umask);
  Quit(session);
}

// Under --stdio the client leaving in the middle of any of the six is the
// end of the session it is at the prompt: status 0, no fatal message,
// "end: the line closed", and the file being received or sent has its line,
// partial.
TEST(ProtocolsE2e, TheClientLeavingMidTransferEndsTheSessionNormally) {
  if (UnderWine()) GTEST_SKIP() << "standard input as the line is POSIX only";
  ZEncoder encoder;
  std::string data = "partial data";
  std::string rz_frames = Offer(encoder, "cut.bin", "1000");
  rz_frames += encoder.BinaryHeader(ZHeader::At(modem::kZdata, 0), true);
  encoder.AppendSubpacket(&rz_frames, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                          modem::kZcrcg, true);
  const std::string zrinit = ZEncoder::HexHeader(
      ZHeader::Flags(modem::kZrinit, modem::kCanFdx | modem::kCanOvio | modem::kCanFc32));
  struct Case {
    const char* command;
    std::string frames;  // sent after the command's first bytes
    const char* log_head;
    const char* log_tail;  // after the byte count; empty: no file line
  } cases[] = {
      {"rz", rz_frames, "RZ cut.bin: 12", " bytes, ZMODEM, partial (cut off: the line closed)\n"},
      {"rb", "", "", ""},
      {"rx cut.bin", "", "RX cut.bin: 0", " bytes, XMODEM, partial (cut off: the line closed)\n"},
      {"sz big.bin", "", "SZ big.bin: 0", " bytes, ZMODEM, partial (cut off: the line closed)\n"},
      {"sz big.bin", zrinit + ZEncoder::HexHeader(ZHeader::At(modem::kZrpos, 0)),
       "SZ big.bin: ", " bytes, ZMODEM, partial (cut off: the line closed)\n"},
      {"sb big.bin", "", "SB big.bin: 0", " bytes, YMODEM, partial (cut off: the line closed)\n"},
      {"sx big.bin", "", "SX big.bin: 0", " bytes, XMODEM, partial (cut off: the line closed)\n"},
  };
  for (const Case& c : cases) {
    SessionOptions options = WithProtocols();
    options.line = LineKind::kSocketPair;
    options.args = {"--stdio"};
    options.prepare_drive = [](TempDir& drive) {
      drive.WriteFile("big.bin", RandomBytes(1 << 20, 6));
    };
    PtySession session(options);
    session.ReadGreeting();
    session.Send(std::string(c.command) + "\r");
    std::string what = std::string(c.command) + (c.frames.empty() ? "" : ", frames");
    if (c.command[0] == 'r' && c.command[1] != 'x') {
      session.ReadUntil("\x11", 5000);  // ZRINIT, or rb's first ask
    } else if (c.command[1] == 'z') {
      session.ReadUntil("\x11", 5000);  // ZRQINIT
    } else {
      session.ReadFor(200);
    }
    if (!c.frames.empty()) {
      session.Send(c.frames);
      session.ReadFor(300);
    }
    session.EndInput();
    EXPECT_EQ(session.WaitExit(10000), 0) << what << "\n" << session.StandardError();
    std::string log = session.StandardError();
    EXPECT_NE(log.find("end: the line closed\n"), std::string::npos) << what << "\n" << log;
    EXPECT_EQ(log.find("Quaylink:"), std::string::npos) << what << "\n" << log;
    EXPECT_EQ(log.find("end: status"), std::string::npos) << what << "\n" << log;
    if (std::string(c.log_tail).empty()) continue;
    size_t head = log.find(c.log_head);
    ASSERT_NE(head, std::string::npos) << what << "\n" << log;
    size_t tail = log.find(c.log_tail, head);
    ASSERT_NE(tail, std::string::npos) << what << "\n" << log;
    EXPECT_EQ(log.find('\n', head), tail + std::string(c.log_tail).size() - 1) << what << "\n"
                                                                               << log;
    if (c.frames == rz_frames) {
      EXPECT_EQ(session.drive().ReadFile("cut.bin"), data);
    }
  }
}

// Without the setting the six words are what they were: no command, so the
// line end and the prompt; HELP has its two pages.
TEST(ProtocolsE2e, WithoutTheSettingTheWordsGetTodaysBytes) {
  SessionOptions options;
  options.comport = "Polltimeout=0\n";
  PtySession session(options);
  session.drive().WriteFile("a.txt", "a");
  session.ReadGreeting();
  for (const char* line :
       {"sz", "sz a.txt", "sb a.txt", "sx a.txt", "rz", "rb", "rx a.txt", "sx"}) {
    EXPECT_EQ(session.Ask(line), "\r\n" + kPrompt) << line;
  }
  Quit(session);
}

// With the setting: the words alone or with an argument, never as the start
// of a longer word; a missing argument has its answer.
TEST(ProtocolsE2e, TheWordsMatchAloneOrBeforeABlank) {
  PtySession session(WithProtocols());
  session.ReadGreeting();
  for (const char* line : {"sz", "sb", "sx", "rx"}) {
    EXPECT_EQ(session.Ask(line), "\r\nNo filename given.\r\n" + kPrompt) << line;
  }
  for (const char* line : {"szx", "sbb a", "rxx", "rzz"}) {
    EXPECT_EQ(session.Ask(line), "\r\n" + kPrompt) << line;
  }
  EXPECT_EQ(session.Ask("sz nothing.here"), "\r\nFile not found.\r\n" + kPrompt);
  EXPECT_EQ(session.Ask("sx nothing.here"), "\r\nFile not found.\r\n" + kPrompt);
  Quit(session);
}

// HELP waits after its second page as after its first, then shows a third
// page of the six commands, one write each, and the prompt.
TEST(ProtocolsE2e, HelpShowsAThirdPage) {
  PtySession session(WithProtocols());
  session.ReadGreeting();
  session.Send("help\r");
  session.ReadUntil("- receives file(s) from the host\r\n");
  EXPECT_EQ(session.ReadFor(300), "");
  session.Send(" ");
  session.ReadUntil("- sends a file to the pc\r\n");
  EXPECT_EQ(session.ReadFor(300), "");
  session.Send(" ");
  const std::string page3 =
      "\f\f"
      "SZ filename(s)        - sends file(s) by ZMODEM\r\n"
      "SB filename(s)        - sends file(s) by YMODEM\r\n"
      "SX filename           - sends a file by XMODEM\r\n"
      "RZ                    - receives file(s) by ZMODEM\r\n"
      "RB                    - receives file(s) by YMODEM\r\n"
      "RX filename           - receives a file by XMODEM\r\n"
      "KSEND filename(s)     - sends file(s) by Kermit\r\n"
      "KRECEIVE              - receives file(s) by Kermit\r\n"
      "KSERVER               - Kermit server: GET, SEND, REMOTE, FINISH\r\n";
  EXPECT_EQ(session.ReadUntil(kPrompt), page3 + kPrompt);
  Quit(session);
}

// Resume: a partial file on the receiving side is completed, not sent
// again. The kept part differs from the source in its first byte, so a
// restart would show.
TEST(ProtocolsE2e, ZmodemResumesAPartialFileBothWays) {
  PtySession session(WithProtocols());
  TempDir remote;
  std::string content = RandomBytes(300000, 5);
  std::string kept = content.substr(0, 120000);
  kept[0] = static_cast<char>(kept[0] ^ 0xFF);
  remote.WriteFile("up.bin", content);
  session.drive().WriteFile("up.bin", kept);
  session.drive().WriteFile("down.bin", content);
  remote.WriteFile("down.bin", kept);
  session.ReadGreeting();

  session.Send("rz\r");
  EXPECT_EQ(RunPeer(session.pty().master(), remote.path(), {"sz", "-r", "up.bin"}), 0);
  ExpectPromptLast(session);
  EXPECT_TRUE(session.drive().ReadFile("up.bin") == kept + content.substr(kept.size()));

  session.Send("sz down.bin\r");
  EXPECT_EQ(RunPeer(session.pty().master(), remote.path(), {"rz", "-r"}), 0);
  ExpectPromptLast(session);
  EXPECT_TRUE(remote.ReadFile("down.bin") == kept + content.substr(kept.size()));
  Quit(session);
}

// Line errors: a relay between the line and lrzsz flips a byte now and then,
// both ways. ZMODEM asks again from the last good byte and the files arrive
// whole.
TEST(ProtocolsE2e, ZmodemRecoversFromFlippedBytes) {
  PtySession session(WithProtocols());
  TempDir remote;
  std::string content = RandomBytes(400000, 6);
  session.drive().WriteFile("down.bin", content);
  remote.WriteFile("up.bin", content);
  session.ReadGreeting();
  for (bool down : {true, false}) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::atomic<bool> done{false};
    std::atomic<int> flipped{0};
    std::thread relay([&] {
      int line = session.pty().master();
      size_t passed[2] = {0, 0};
      char buffer[4096];
      while (!done) {
        pollfd fds[2] = {{line, POLLIN, 0}, {pair[0], POLLIN, 0}};
        if (poll(fds, 2, 20) <= 0) continue;
        for (int side = 0; side < 2; ++side) {
          if (!(fds[side].revents & POLLIN)) continue;
          ssize_t n = read(fds[side].fd, buffer, sizeof buffer);
          if (n <= 0) continue;
          // Once past the start, one byte in about 60000 has a bit flipped.
          for (ssize_t i = 0; i < n; ++i) {
            if (++passed[side] % 60000 == 0) {
              buffer[i] = static_cast<char>(buffer[i] ^ 0x04);
              ++flipped;
            }
          }
          int to = side == 0 ? pair[0] : line;
          for (ssize_t at = 0; at < n;) {
            ssize_t w = write(to, buffer + at, static_cast<size_t>(n - at));
            if (w > 0) at += w;
          }
        }
      }
    });
    session.Send(down ? "sz down.bin\r" : "rz\r");
    int status =
        RunPeer(pair[1], remote.path(),
                down ? std::vector<std::string>{"rz"} : std::vector<std::string>{"sz", "up.bin"});
    done = true;
    relay.join();
    close(pair[0]);
    close(pair[1]);
    EXPECT_EQ(status, 0) << down;
    EXPECT_GT(flipped.load(), 0);
    ExpectPromptLast(session);
  }
  EXPECT_TRUE(remote.ReadFile("down.bin") == content);
  EXPECT_TRUE(session.drive().ReadFile("up.bin") == content);
  Quit(session);
}

}  // namespace
}  // namespace quaylink::testing

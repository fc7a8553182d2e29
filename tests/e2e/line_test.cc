// The line from elsewhere than the settings: --device, standard input and
// output as the line (--stdio) on a socket pair and a pipe pair, one server
// per TCP connection by systemd-socket-activate, and telnet (--telnet), with
// a scripted client and with the real telnet program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_session_posix.h"
#include "tests/support/term_harness_posix.h"
#include "transfer/format.h"

namespace quaylink::testing {
namespace {

using Clock = std::chrono::steady_clock;

// The prompt opens with a carriage return and no line feed. A read that stops at this text fits
// the root directory alone; after a CHDIR the test has to name the longer prompt, such as
// "\rC:\\games>".
const std::string kPrompt = "\rC:\\>";
// The server announces that a download starts in 15 seconds, so a read that spans this wait needs
// more than the usual limit. 25 seconds leave 10 for the transfer and for a slow machine.
constexpr int kAfterTheWaitMs = 25000;

// 259 bytes: every value from 0 to 255 once, in order, then three more 255s. That puts NUL, ESC,
// CR, LF, XON and XOFF into the content, and a run of four 255s, the value that telnet has to
// double.
std::string Bytes255() {
  std::string bytes;
  for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(value));
  return bytes + "\xff\xff\xff";
}

// The frame the PC sends for `content`: every byte escaped.
std::string SentFrame(const std::string& name, const std::string& content) {
  std::string frame = transfer::Header(name);
  for (char c : content) frame += transfer::EscapedByte(static_cast<uint8_t>(c));
  return frame + transfer::FileEnd();
}

// An UPLOAD frame as the remote side sends it: ESC escaped, the rest plain.
std::string UploadFrame(const std::string& name, const std::string& content) {
  std::string frame = transfer::Header(name);
  for (char c : content) {
    // ESC introduces the marks of a frame, as in "\x1bN" before the name, so an ESC in the content
    // has to be escaped or it would be taken for a mark. Other values, 255 and NUL among them,
    // travel as they are.
    frame += c == '\x1b' ? transfer::EscapedByte(27) : std::string(1, c);
  }
  return frame + transfer::FileEnd();
}

// Log=1 matters to the callers: they search standard error for the "start:", "end:" and "UPLOAD"
// lines. A caller that wants the line from the settings passes an empty argument list in place of
// the default.
SessionOptions OnLine(LineKind line, std::vector<std::string> args = {"--stdio"}) {
  SessionOptions options;
  options.line = line;
  options.args = std::move(args);
  options.comport = "Polltimeout=0\n";
  options.extra_settings = "[General]\nLog=1\n";
  return options;
}

// One short session, the same steps on every kind of line: what the remote
// side received, all of it, in order.
std::string ShortSession(PtySession& session, std::string* log) {
  std::string seen = session.ReadGreeting();
  auto ask = [&](const std::string& line) { seen += session.Ask(line); };
  ask("dir");
  ask("copy a.txt b.txt");
  session.Send("upload\r");
  // The frame must not go out before this text: until then the server is still reading a command
  // line, not a file.
  seen += session.ReadUntil("Waiting for upload\r\n");
  session.Send(UploadFrame("up.bin", Bytes255()));
  seen += session.ReadUntil(kPrompt);
  session.Send("download b.txt\r");
  // The prompt comes back after the announced wait and the whole frame, so the frame ends up in
  // the string that is compared.
  seen += session.ReadUntil(kPrompt, kAfterTheWaitMs);
  session.Send("quit\r");
  // QUIT prints "Bye.", a prompt and then "Bye" with a line end. The first one is followed by a
  // full stop and does not match, so the read goes on to the very end.
  seen += session.ReadUntil("Bye\r\n");
  // Waiting for the exit before the log is taken lets the log hold the server's last line too. The
  // check is an EXPECT because googletest's ASSERT macros need a function that returns void.
  EXPECT_EQ(session.WaitExit(), 0);
  *log = session.StandardError();
  return seen;
}

// The pty session is the reference: its bytes are checked against the expected frame and farewell,
// then the socket and pipe sessions must equal it byte for byte.
TEST(StdioE2e, ASessionOnASocketOrPipesGetsExactlyThePtysBytes) {
  if (UnderWine()) GTEST_SKIP() << "standard input as the line is POSIX only";
  auto prepare = [](TempDir& drive) { drive.WriteFile("a.txt", "alpha\r\n"); };
  std::vector<std::unique_ptr<PtySession>> sessions;
  // The pty has to stay first, since the comparison below takes index 0 as the reference and
  // starts its loop at 1.
  for (LineKind line : {LineKind::kPty, LineKind::kSocketPair, LineKind::kPipePair}) {
    SessionOptions options =
        OnLine(line, line == LineKind::kPty ? std::vector<std::string>{}
                                            : std::vector<std::string>{"--stdio"});
    options.prepare_drive = prepare;
    sessions.push_back(std::make_unique<PtySession>(options));
  }
  // The three run side by side, so that their DOWNLOAD waits overlap.
  std::vector<std::string> seen(sessions.size());
  // Both vectors get their full size before a thread starts. Each thread writes to its own
  // element, so no lock is needed and no element moves while a thread refers to it.
  std::vector<std::string> logs(sessions.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < sessions.size(); ++i) {
    // The index is captured by value, because the loop goes on changing its variable while the
    // thread runs.
    runs.emplace_back([&, i] { seen[i] = ShortSession(*sessions[i], &logs[i]); });
  }
  // The results may be read after this point and not before; the join is what orders the threads'
  // writes before the checks.
  for (std::thread& run : runs) run.join();

  const std::string& pty = seen[0];
  // Without these two checks on the pty, three sessions that were wrong in the same way would
  // still compare equal.
  EXPECT_NE(pty.find(SentFrame("b.txt", "alpha\r\n") + kPrompt), std::string::npos) << pty;
  EXPECT_NE(pty.find("Bye." + kPrompt + "Bye\r\n"), std::string::npos) << pty;
  for (size_t i = 1; i < sessions.size(); ++i) {
    EXPECT_TRUE(seen[i] == pty) << "line " << i << ":\n"
                                << ::testing::PrintToString(seen[i]) << "\npty:\n"
                                << ::testing::PrintToString(pty);
    EXPECT_EQ(sessions[i]->drive().ReadFile("up.bin"), Bytes255()) << i;
    EXPECT_EQ(sessions[i]->drive().ReadFile("b.txt"), "alpha\r\n") << i;
    EXPECT_NE(logs[i].find("start: standard input and output, "), std::string::npos) << logs[i];
    EXPECT_NE(logs[i].find("end: status 0\n"), std::string::npos) << logs[i];
    // Nothing but the line's bytes on standard output, and that is the line.
    EXPECT_EQ(sessions[i]->StandardOutput(), "") << i;
  }
}

// The client leaving is a normal end: status 0, the log line, no message.
TEST(StdioE2e, TheClientLeavingEndsTheServerNormally) {
  if (UnderWine()) GTEST_SKIP() << "standard input as the line is POSIX only";
  struct Case {
    const char* what;
    LineKind line;
    // These flags choose how the client leaves and what the server is doing at that moment. The
    // two mid_ flags exclude each other; with both false the server sits at its prompt after a
    // DIR.
    bool stop_reading;        // else the input ends
    bool mid_download;        // during DOWNLOAD's wait, which does not read
    bool mid_upload = false;  // inside an UPLOAD's data: the file keeps them
  };
  const Case cases[] = {
      {"socket: the input ends at the prompt", LineKind::kSocketPair, false, false},
      {"pipes: the input ends at the prompt", LineKind::kPipePair, false, false},
      {"pipes: nobody reads the output", LineKind::kPipePair, true, false},
      {"socket: the client goes during DOWNLOAD's wait", LineKind::kSocketPair, false, true},
      {"socket: the input ends inside an UPLOAD", LineKind::kSocketPair, false, false, true},
  };
  for (const Case& c : cases) {
    SessionOptions options = OnLine(c.line);
    options.prepare_drive = [](TempDir& drive) { drive.WriteFile("a.txt", "alpha"); };
    PtySession session(options);
    session.ReadGreeting();
    if (c.mid_download) {
      session.Send("download a.txt\r");
      // Reading this text shows that the wait has begun, so the input ends during it and not
      // before the command was taken.
      session.ReadUntil("seconds.\r\n");
    } else if (c.mid_upload) {
      session.Send("upload\r");
      session.ReadUntil("Waiting for upload\r\n");
      // The frame has its name and five bytes of data but no end mark. The literal is split
      // because F is a hexadecimal digit: written together, "\x1bF" would be read as one escape
      // and not as ESC followed by F.
      session.Send(
          "\x1bNcut.bin\x1b"
          "Fhello");
      // A complete upload is answered with this XOFF and XON pair twice, as the telnet test shows.
      // Awaiting the first pair makes sure the server has begun to answer the frame before the
      // input ends.
      session.ReadUntil("\x13\x11");
    } else {
      session.Ask("dir");
    }
    if (c.stop_reading) {
      session.StopReading();
    } else {
      session.EndInput();
    }
    // This limit is well below DOWNLOAD's 15 seconds, so a server that noticed the closed line
    // only after its wait would fail here.
    EXPECT_EQ(session.WaitExit(3000), 0) << c.what << "\n" << session.StandardError();
    std::string log = session.StandardError();
    EXPECT_NE(log.find("end: the line closed\n"), std::string::npos) << c.what << "\n" << log;
    EXPECT_EQ(log.find("Quaylink:"), std::string::npos) << c.what << "\n" << log;
    // A closed line is logged in place of the status line that QUIT leaves, so finding both would
    // mean that the end was reported twice.
    EXPECT_EQ(log.find("end: status"), std::string::npos) << c.what << "\n" << log;
    if (c.mid_upload) {
      // The 5 bytes are "hello", all that came before the cut; the file on the drive must hold the
      // same.
      EXPECT_NE(log.find("UPLOAD cut.bin: 5 bytes stored, file kept, partial (cut off: the line "
                         "closed)\n"),
                std::string::npos)
          << log;
      EXPECT_EQ(session.drive().ReadFile("cut.bin"), "hello");
    }
  }
}

// --device serves the device given, whatever the settings name; --check
// says which of the two named it.
TEST(DeviceE2e, TheDeviceGivenReplacesTheSettingsDevice) {
  // The settings' COM5 leads nowhere; the session's device is COM2.
  std::string device = UnderWine() ? "COM2" : "{DEVICE}";
  SessionOptions options;
  // {DEVICE} and {DRIVE} are filled in for the session, as the log line checked below shows by
  // naming the pty's path. Speed=9600 belongs to the settings and must still apply when --device
  // replaces the port.
  options.settings_text =
      "[Comport]\nPort=5\nSpeed=9600\n[Devices]\nCOM2={DEVICE}\nCOM5={DRIVE}/"
      "none\n[Drives]\nC={DRIVE}\n[General]\nLog=1\n";
  options.args = {"--device", device};
  PtySession session(options);
  EXPECT_EQ(session.ReadGreeting().substr(0, 3), "\f\f\a");
  // A prompt stands between the two farewells, so the end of the answer is given explicitly;
  // stopping at the prompt would leave the last "Bye" unread.
  EXPECT_EQ(session.Ask("quit", "Bye\r\n"), "\r\nBye." + kPrompt + "Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0) << session.StandardError();
  if (!UnderWine()) {
    EXPECT_NE(session.StandardError().find("start: " + session.pty().slave_path() +
                                           " (--device), 9600 baud"),
              std::string::npos)
        << session.StandardError();
  }

  if (UnderWine()) return;  // a window program under wine has no standard output to read
  // The same settings serve a second session, which has a pty of its own. The report is therefore
  // compared with check's path and not with the first session's.
  options.args = {"--check", "--device", device};
  PtySession check(options);
  EXPECT_EQ(check.WaitExit(3000), 0) << check.StandardError();
  std::string report = check.StandardOutput();
  EXPECT_NE(report.find("Device: " + check.pty().slave_path() +
                        ", from --device (in place of "
                        "COM5)\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Port: opened, definition \"baud=9600 parity=N data=8 stop=1\" taken"),
            std::string::npos)
      << report;
  // The port was opened for the check, but nothing may be written to it: no greeting reaches the
  // other side.
  EXPECT_EQ(check.ReadFor(100), "");
}

TEST(StdioE2e, CheckSaysTheLineIsStandardInputAndLeavesItAlone) {
  if (UnderWine()) GTEST_SKIP() << "standard input as the line is POSIX only";
  for (bool telnet : {false, true}) {
    // With a pty as the session's line, standard output is free to carry the report, which is
    // where the test reads it.
    SessionOptions options = OnLine(LineKind::kPty, {"--check", "--stdio"});
    if (telnet) options.args.push_back("--telnet");
    PtySession check(options);
    EXPECT_EQ(check.WaitExit(3000), 0) << check.StandardError();
    std::string report = check.StandardOutput();
    EXPECT_EQ(check.StandardError(), "");
    // With --telnet the line reads "Line: standard input and output, telnet (--stdio); not opened
    // by --check"; without it the word and its comma are absent.
    std::string expected = std::string("Line: standard input and output") +
                           (telnet ? ", telnet" : "") + " (--stdio); not opened by --check\n";
    EXPECT_NE(report.find(expected), std::string::npos) << report;
    EXPECT_NE(report.find("Result: a server started now would reach its prompt.\n"),
              std::string::npos)
        << report;
  }
}

// A TCP client of 127.0.0.1.
class TcpClient {
 public:
  explicit TcpClient(int port) {
    auto deadline = Clock::now() + std::chrono::seconds(5);
    // The listener is started by a fork that nobody waits for, so the first attempts may be
    // refused. The loop tries every 50 ms for up to 5 seconds, with a new socket each time, since
    // one whose connect failed is not reliably usable again.
    while (fd_ < 0 && Clock::now() < deadline) {
      // Close-on-exec keeps the connection out of programs the test starts. A copy held there
      // would keep it open after Close(), and the server would not see the client leave.
      int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(port));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        fd_ = fd;
      } else {
        close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    EXPECT_GE(fd_, 0) << "nothing listens on port " << port;
  }
  ~TcpClient() { Close(); }

  // The client leaves.
  void Close() {
    if (fd_ >= 0) close(fd_);
    // The reset makes a second Close() harmless, as happens when the destructor runs after a test
    // has closed the client itself.
    fd_ = -1;
  }

  void Send(std::string_view bytes) {
    // A write may take fewer bytes than offered, so the rest is sent in further rounds. An error
    // ends the sending without a report; the test then notices by the answer that does not come.
    while (fd_ >= 0 && !bytes.empty()) {
      ssize_t n = write(fd_, bytes.data(), bytes.size());
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Everything up to and including `text`; what came on time-out.
  std::string ReadUntil(std::string_view text, int timeout_ms = 5000) {
    // The limit covers the whole call, not each read: a server that sends a byte now and then
    // cannot stretch it.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    size_t at;
    // The search covers all that is held, so a text split between two reads is still found.
    while ((at = pending_.find(text)) == std::string::npos) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      pollfd waiting{fd_, POLLIN, 0};
      char buffer[4096];
      ssize_t n = 0;
      // The remaining time is tested first because poll takes a negative time-out as no limit at
      // all. Time-out, end of stream and error are treated alike: what has come is handed over and
      // nothing is kept.
      if (left <= 0 || poll(&waiting, 1, left) <= 0 ||
          (n = read(fd_, buffer, sizeof buffer)) <= 0) {
        std::string all;
        all.swap(pending_);
        return all;
      }
      pending_.append(buffer, static_cast<size_t>(n));
    }
    // Bytes after the text stay for the next call. If "Bye.\rC:\\>Bye\r\n" is held and the prompt
    // is asked for, "Bye.\rC:\\>" is returned and "Bye\r\n" remains.
    std::string taken = pending_.substr(0, at + text.size());
    pending_.erase(0, at + text.size());
    return taken;
  }

 private:
  int fd_ = -1;
  std::string pending_;
};

// A free port of 127.0.0.1, as far as anyone can tell now.
int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  int port = 0;
  // The port in the address is still 0, which lets the kernel pick a free one, and getsockname
  // tells which. If either call fails, the result is 0.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool Installed(const char* program) {
  // "command -v" is built into the shell, hence system(). The name goes into the command unquoted,
  // so it must be a plain program name.
  return system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// systemd-socket-activate starting one server per connection on
// 127.0.0.1:port as the documentation shows it ("-E HOME", so that the
// server reads ~/.config/QUAYLINK.INI), in a home and on a drive of the
// test's.
class SocketActivation {
 public:
  SocketActivation(const std::vector<std::string>& server_args, const std::string& settings) {
    port_ = FreeLoopbackPort();
    home_.MakeDirectory(".config");
    // The [Drives] section is put directly after the given settings, so these must be empty or end
    // with a line feed, and must not hold a [Drives] section themselves.
    home_.WriteFile(".config/QUAYLINK.INI", settings + "[Drives]\nC=" + drive_.path() + "\n");
    // It hands the server only the variables it is told to.
    std::vector<std::string> argv_text{"systemd-socket-activate",
                                       "--accept",
                                       "--inetd",
                                       "-l",
                                       "127.0.0.1:" + std::to_string(port_),
                                       "-E",
                                       "HOME",
                                       ServerBinary()};
    argv_text.insert(argv_text.end(), server_args.begin(), server_args.end());
    std::string err_path = home_.Path("stderr.txt");
    std::string home = home_.path();
    std::string cwd = drive_.path();
    pid_ = fork();
    if (pid_ == 0) {
      // A new session makes the child the leader of its own process group, with its pid as the
      // group's number. The destructor relies on this to reach the servers as well.
      setsid();
      int null_fd = open("/dev/null", O_RDWR);
      int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      // Standard input and output are of no use to the activator, and with --inetd each server
      // gets its connection in their place. Standard error is inherited, so the logs of all the
      // servers gather in the one file that Errors() reads.
      dup2(null_fd, 0);
      dup2(null_fd, 1);
      dup2(err_fd, 2);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      setenv("HOME", home.c_str(), 1);
      unsetenv("XDG_CONFIG_HOME");
      std::vector<char*> argv;
      for (std::string& a : argv_text) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~SocketActivation() {
    if (pid_ > 0) {
      // The negative number signals the whole group: the activator and the servers still running
      // in it. The two directories are members and so are removed after this body, when the
      // activator has gone.
      kill(-pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }

  int port() const { return port_; }
  TempDir& drive() { return drive_; }
  std::string Errors() const { return home_.ReadFile("stderr.txt"); }

 private:
  TempDir home_;
  TempDir drive_;
  int port_ = 0;
  pid_t pid_ = -1;
};

// Waits until `log` (read again and again) holds `text` `count` times.
bool WaitForLog(const std::function<std::string()>& log, const std::string& text, int count) {
  // The servers are separate processes and may write their last line after the client has seen the
  // last byte, so the log is polled and not read once. More than `count` occurrences satisfy the
  // wait too.
  auto deadline = Clock::now() + std::chrono::seconds(5);
  for (;;) {
    std::string now = log();
    int found = 0;
    for (size_t at = 0; (at = now.find(text, at)) != std::string::npos; at += text.size()) ++found;
    if (found >= count) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

TEST(SocketActivationE2e, EachConnectionHasItsOwnServerAndDirectory) {
  if (UnderWine()) GTEST_SKIP() << "standard input as the line is POSIX only";
  if (!Installed("systemd-socket-activate")) GTEST_SKIP() << "systemd-socket-activate missing";
  SocketActivation activation({"--stdio"}, "[Comport]\nPolltimeout=0\n[General]\nLog=1\n");
  activation.drive().MakeDirectory("games");
  activation.drive().WriteFile("games/doom.wad", "IWAD and more");
  activation.drive().WriteFile("notes.txt", "one\r\n");

  // Both connections are open at once, so two servers are running on the same drive from here on.
  TcpClient a(activation.port());
  TcpClient b(activation.port());
  EXPECT_NE(a.ReadUntil(kPrompt), "");
  EXPECT_NE(b.ReadUntil(kPrompt), "");
  a.Send("chdir games\r");
  EXPECT_EQ(a.ReadUntil("\rC:\\games>"), "chdir games\r\n\rC:\\games>");
  // A transfer on one connection while the other lists.
  a.Send("download doom.wad\r");
  EXPECT_EQ(a.ReadUntil("seconds.\r\n"),
            "download doom.wad\r\nDownload of doom.wadstarts in 15 "
            "seconds.\r\n");
  b.Send("dir\r");
  std::string listing = b.ReadUntil(kPrompt);
  EXPECT_NE(listing.find("games"), std::string::npos) << listing;
  EXPECT_NE(listing.find("notes.txt"), std::string::npos) << listing;
  // The file lies in games, where the other connection has gone. Its absence shows that this
  // server is still in the root directory.
  EXPECT_EQ(listing.find("doom.wad"), std::string::npos) << listing;
  EXPECT_EQ(a.ReadUntil("\rC:\\games>", kAfterTheWaitMs),
            SentFrame("doom.wad", "IWAD and more") + "\rC:\\games>");
  a.Send("quit\r");
  EXPECT_NE(a.ReadUntil("Bye\r\n").find("Bye."), std::string::npos);
  // b leaves without QUIT: its server ends as normally.
  b.Send("upload\r");
  EXPECT_NE(b.ReadUntil("Waiting for upload\r\n"), "");
  b.Send(UploadFrame("new.txt", "two\r\n"));
  EXPECT_NE(b.ReadUntil(kPrompt), "");
  EXPECT_EQ(activation.drive().ReadFile("new.txt"), "two\r\n");
  b.Close();
  // One server ended by QUIT and the other by its client leaving, so the shared log must hold one
  // end line of each kind. Their order is not fixed and is not tested.
  EXPECT_TRUE(WaitForLog([&] { return activation.Errors(); }, "end: status 0\n", 1));
  EXPECT_TRUE(WaitForLog([&] { return activation.Errors(); }, "end: the line closed\n", 1))
      << activation.Errors();
  EXPECT_EQ(activation.Errors().find("Quaylink:"), std::string::npos) << activation.Errors();
}

// Telnet's bytes.
const std::string kIac = "\xff";
const std::string kDo = "\xff\xfd";
const std::string kWill = "\xff\xfb";
const std::string kWont = "\xff\xfc";
const std::string kSb = "\xff\xfa";
const std::string kSe = "\xff\xf0";

// In telnet data a 255 is sent twice, to tell it from the start of a command: "a\xff" becomes
// "a\xff\xff". The run of four in Bytes255() becomes eight on the line.
std::string Doubled(const std::string& bytes) {
  std::string doubled;
  for (char c : bytes) {
    doubled += c;
    if (c == '\xff') doubled += c;
  }
  return doubled;
}

TEST(TelnetE2e, NegotiationIsAnsweredAndByte255CrossesBothWays) {
  if (UnderWine()) GTEST_SKIP() << "standard input as the line is POSIX only";
  SessionOptions options = OnLine(LineKind::kSocketPair, {"--stdio", "--telnet"});
  options.prepare_drive = [](TempDir& drive) { drive.WriteFile("all.bin", Bytes255()); };
  // The twelve bytes read next are four offers of three bytes: WILL ECHO (1), WILL
  // SUPPRESS-GO-AHEAD (3), WILL BINARY and DO BINARY (0). The zeros are built with std::string(1,
  // '\0') because a literal would end at its NUL.
  PtySession session(options);
  // The offer comes before the greeting.
  EXPECT_EQ(session.ReadBytes(12), kWill + "\x01" + kWill + "\x03" + kWill + std::string(1, '\0') +
                                       kDo + std::string(1, '\0'));
  EXPECT_EQ(session.ReadGreeting(), "\f\f\a--- Quaylink,1.3, 1999-01-16 ---\r\n" + kPrompt);
  // What a telnet client answers and asks, then Enter: only the question it
  // asked is answered (DONT TERMINAL-TYPE), the rest are answers already.
  session.Send(kDo + "\x01" + kDo + "\x03" + kWill + std::string(1, '\0') + kDo +
               std::string(1, '\0') + kWill + "\x18" + kSb + std::string("\x18\0", 2) + kSe + "\r");
  // 0xfe is DONT and 0x18 is TERMINAL-TYPE. The subnegotiation leaves no trace in the output, and
  // the Enter after it gives an empty command: a line end and a new prompt.
  EXPECT_EQ(session.ReadUntil(kPrompt), kIac + "\xfe\x18" + "\r\n" + kPrompt);

  session.Send("upload\r");
  EXPECT_EQ(session.ReadUntil("Waiting for upload\r\n"), "upload\r\nWaiting for upload\r\n");
  // The doubling is applied to the finished frame, since telnet lies outside the transfer format.
  // The file must come out with single 255s again.
  session.Send(Doubled(UploadFrame("up.bin", Bytes255())));
  EXPECT_EQ(session.ReadUntil(kPrompt), "\x13\x11\x13\x11" + kPrompt);
  EXPECT_EQ(session.drive().ReadFile("up.bin"), Bytes255());

  session.Send("download all.bin\r");
  // Taking the announcement off first lets the next read begin at the first byte of the frame, so
  // the comparison can be exact.
  session.ReadUntil("seconds.\r\n");
  EXPECT_EQ(session.ReadUntil(kPrompt, kAfterTheWaitMs),
            Doubled(SentFrame("all.bin", Bytes255())) + kPrompt);
  session.Send("quit\r");
  EXPECT_NE(session.ReadUntil("Bye\r\n").find("Bye."), std::string::npos);
  EXPECT_EQ(session.WaitExit(), 0);
}

TEST(TelnetE2e, TheTelnetProgramGetsTheShellWithoutLocalEcho) {
  if (UnderWine()) GTEST_SKIP() << "standard input as the line is POSIX only";
  if (!Installed("systemd-socket-activate") || !Installed("telnet") || !Installed("tmux")) {
    GTEST_SKIP() << "systemd-socket-activate, telnet or tmux missing";
  }
  SocketActivation activation({"--stdio", "--telnet"}, "[General]\nLog=1\n");
  activation.drive().WriteFile("readme.txt", "hello\r\n");
  // The pane stays after telnet ends, to be read.
  TmuxScreen telnet("telnet 127.0.0.1 " + std::to_string(activation.port()) +
                    "; echo telnet ended; sleep 60");
  ASSERT_TRUE(telnet.WaitForScreen("C:\\>", 5000)) << telnet.Screen();
  telnet.Keys({"dir", "Enter"});
  ASSERT_TRUE(telnet.WaitForScreen("readme.txt", 5000)) << telnet.Screen();
  // The server's echo alone: the client does not echo what is typed.
  std::string screen = telnet.Screen();
  EXPECT_NE(screen.find("C:\\>dir"), std::string::npos) << screen;
  // With a local echo the typed word would show twice, as "dirdir" if the client echoed whole
  // lines or as "ddiirr" if it echoed character by character.
  EXPECT_EQ(screen.find("dirdir"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("ddiirr"), std::string::npos) << screen;
  EXPECT_TRUE(WaitForLog([&] { return activation.Errors(); }, "command: dir\n", 1))
      << activation.Errors();
  telnet.Keys({"quit", "Enter"});
  EXPECT_TRUE(telnet.WaitForScreen("telnet ended", 5000)) << telnet.Screen();
  // The server sends "Bye.", then a carriage return and the prompt. On a screen the four
  // characters of "C:\\>" cover the four of "Bye.", so what remains visible is "C:\\>Bye".
  EXPECT_NE(telnet.Screen().find("C:\\>Bye\n"), std::string::npos) << telnet.Screen();
  EXPECT_TRUE(WaitForLog([&] { return activation.Errors(); }, "end: status 0\n", 1))
      << activation.Errors();
}

// socat on a terminal sends LF for Enter (the terminal's ICRNL): on the
// telnet line that ends the line and turns HELP's page, each once.
TEST(TelnetE2e, SocatEndingLinesWithLfIsAnswered) {
  if (UnderWine()) GTEST_SKIP() << "standard input as the line is POSIX only";
  if (!Installed("systemd-socket-activate") || !Installed("socat") || !Installed("tmux")) {
    GTEST_SKIP() << "systemd-socket-activate, socat or tmux missing";
  }
  SocketActivation activation({"--stdio", "--telnet"}, "[General]\nLog=1\n");
  activation.drive().WriteFile("readme.txt", "hello\r\n");
  TmuxScreen socat("socat - TCP:127.0.0.1:" + std::to_string(activation.port()) +
                   "; echo socat ended; sleep 60");
  ASSERT_TRUE(socat.WaitForScreen("C:\\>", 5000)) << socat.Screen();
  socat.Keys({"dir", "Enter"});
  ASSERT_TRUE(socat.WaitForScreen("readme.txt", 5000)) << socat.Screen();
  socat.Keys({"help", "Enter"});
  ASSERT_TRUE(socat.WaitForScreen("DOWNLOAD filename", 5000)) << socat.Screen();
  // The first page is on the screen by now, so this Enter is taken as the answer to HELP's pause
  // and not as the end of a typed command.
  socat.Keys({"Enter"});
  ASSERT_TRUE(socat.WaitForScreen("UPLOAD   ", 5000)) << socat.Screen();
  socat.Keys({"quit", "Enter"});
  EXPECT_TRUE(socat.WaitForScreen("socat ended", 5000)) << socat.Screen();
  EXPECT_TRUE(WaitForLog([&] { return activation.Errors(); }, "end: status 0\n", 1))
      << activation.Errors();
  // Each Enter was one line end: no empty line came between the commands.
  std::string log = activation.Errors();
  EXPECT_NE(log.find("command: dir\n"), std::string::npos) << log;
  EXPECT_NE(log.find("command: help\n"), std::string::npos) << log;
  EXPECT_NE(log.find("command: quit\n"), std::string::npos) << log;
}

// The raw line, as the socket of emulators serves it: LF stays a byte, and
// a client that sends CR for Enter is answered.
TEST(SocketActivationE2e, RawLineTakesCrAndKeepsLf) {
  if (UnderWine()) GTEST_SKIP() << "standard input as the line is POSIX only";
  if (!Installed("systemd-socket-activate")) GTEST_SKIP() << "systemd-socket-activate missing";
  // With empty settings the file holds nothing but the [Drives] section. Without --telnet no line
  // ends are translated, which is what this test is about.
  SocketActivation activation({"--stdio"}, "");
  TcpClient client(activation.port());
  EXPECT_NE(client.ReadUntil(kPrompt), "");
  client.Send("cls\n");
  client.Send("\r");
  // The LF is echoed but does not run the command; the CR does, and is echoed as "\r\n". CLS is
  // still recognised with the LF behind it and sends two form feeds. A single prompt shows that
  // one line was run, not two.
  EXPECT_EQ(client.ReadUntil(kPrompt), "cls\n\r\n\f\f" + kPrompt);
  client.Send("quit\r");
  EXPECT_NE(client.ReadUntil("Bye\r\n").find("Bye."), std::string::npos);
}

}  // namespace
}  // namespace quaylink::testing

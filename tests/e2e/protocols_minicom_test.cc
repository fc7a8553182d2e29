// minicom and GNU screen with lrzsz as the real terminal programs, in tmux:
// SZ on the PC starts their ZMODEM download by itself, and the file arrives.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/pty_session_posix.h"
#include "tests/support/term_harness_posix.h"

namespace quaylink::testing {
namespace {

// Carries one file from the server through a relay thread and a second pty into minicom, whose
// download lands in a temporary directory. The test types only the SZ command, then polls for the
// file and for the server's log line under one 30-second deadline. Programs are looked up by the
// exit status of the shell's "command -v", and the test is skipped if one is absent. The relay
// uses the session's line and the new master, so it must be joined before that master is closed.
bool Installed(const char* program) {
  return system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// The remote terminal program's own line: a second pty pair, its master
// joined to the server's line by a relay; the program opens `device()`.
class RemoteLine {
 public:
  explicit RemoteLine(PtySession& session) : line_(session.pty().master()) {
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    device_ = ttyname(slave_);
    relay_ = std::thread([this] { Relay(); });
  }
  ~RemoteLine() {
    done_ = true;
    relay_.join();
    close(master_);
    close(slave_);
  }
  const std::string& device() const { return device_; }

 private:
  void Relay() {
    char buffer[4096];
    while (!done_) {
      pollfd fds[2] = {{line_, POLLIN, 0}, {master_, POLLIN, 0}};
      if (poll(fds, 2, 20) <= 0) continue;
      for (int side = 0; side < 2; ++side) {
        if (!(fds[side].revents & POLLIN)) continue;
        ssize_t n = read(fds[side].fd, buffer, sizeof buffer);
        int to = side == 0 ? master_ : line_;
        for (ssize_t at = 0; n > 0 && at < n;) {
          ssize_t w = write(to, buffer + at, static_cast<size_t>(n - at));
          if (w > 0) at += w;
        }
      }
    }
  }

  int line_;
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  std::atomic<bool> done_{false};
  std::thread relay_;
};

std::string RandomBytes(size_t size) {
  std::mt19937 random(7);
  std::string content(size, '\0');
  for (char& c : content) c = static_cast<char>(random() & 0xFF);
  return content;
}

// Waits until `remote` holds `name` whole and the server has logged its SZ.
bool WaitForZmodemDownload(PtySession& session, TempDir& remote, const std::string& name,
                           const std::string& content) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(remote.Exists(name) && remote.ReadFile(name).size() == content.size()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string logged =
      "SZ " + name + ": " + std::to_string(content.size()) + " bytes, ZMODEM, complete";
  while (std::chrono::steady_clock::now() < deadline) {
    if (session.StandardError().find(logged) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST(ProtocolsMinicomE2e, SzStartsMinicomsZmodemDownloadByItself) {
  if (!Installed("minicom") || !Installed("tmux") || !Installed("rz")) {
    GTEST_SKIP() << "minicom, tmux or lrzsz not installed";
  }
  PtySession session(WithProtocols());
  const std::string content = RandomBytes(20000);
  session.drive().WriteFile("hello.bin", content);
  session.ReadGreeting();
  RemoteLine line(session);

  TempDir remote;
  remote.MakeDirectory("home");
  auto minicom =
      std::make_unique<TmuxScreen>("cd " + TmuxScreen::Quoted(remote.path()) +
                                   " && HOME=" + TmuxScreen::Quoted(remote.Path("home")) +
                                   " minicom -D " + line.device() + " -b 2400 -o");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  minicom->Keys({"sz hello.bin", "Enter"});
  bool complete = WaitForZmodemDownload(session, remote, "hello.bin", content);
  minicom.reset();
  EXPECT_TRUE(complete) << session.StandardError();
  ASSERT_TRUE(remote.Exists("hello.bin"));
  EXPECT_TRUE(remote.ReadFile("hello.bin") == content);
}

// GNU screen's "zmodem catch", as the documentation shows it: SZ on the PC
// starts screen's own rz, and the file arrives.
TEST(ProtocolsMinicomE2e, SzIsCaughtByScreensZmodemCatch) {
  if (!Installed("screen") || !Installed("tmux") || !Installed("rz")) {
    GTEST_SKIP() << "screen, tmux or lrzsz not installed";
  }
  PtySession session(WithProtocols());
  const std::string content = RandomBytes(20000);
  session.drive().WriteFile("hello.bin", content);
  session.ReadGreeting();
  RemoteLine line(session);

  TempDir remote;
  remote.MakeDirectory("home");
  remote.WriteFile("home/.screenrc", "zmodem catch\nstartup_message off\n");
  remote.MakeDirectory("sockets");
  chmod(remote.Path("sockets").c_str(), 0700);  // screen wants its folder so
  auto screen =
      std::make_unique<TmuxScreen>("cd " + TmuxScreen::Quoted(remote.path()) +
                                   " && HOME=" + TmuxScreen::Quoted(remote.Path("home")) +
                                   " SCREENDIR=" + TmuxScreen::Quoted(remote.Path("sockets")) +
                                   " screen " + line.device() + " 2400,-ixon,-ixoff");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  screen->Keys({"sz hello.bin", "Enter"});
  // screen offers its receive command on its own command line; Enter runs it.
  ASSERT_TRUE(screen->WaitForScreen(":!!! rz", 10000)) << screen->Screen();
  screen->Keys({"Enter"});
  bool complete = WaitForZmodemDownload(session, remote, "hello.bin", content);
  std::string shown = screen->Screen();
  screen->Keys({"C-a", "\\\\", "y"});  // screen's quit: C-a \ and yes
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  screen.reset();
  EXPECT_TRUE(complete) << session.StandardError() << shown;
  ASSERT_TRUE(remote.Exists("hello.bin")) << shown;
  EXPECT_TRUE(remote.ReadFile("hello.bin") == content);
}

}  // namespace
}  // namespace quaylink::testing

// minicom with lrzsz as the real terminal program, in tmux: SZ on the PC
// starts minicom's ZMODEM download by itself, and the file arrives.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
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

TEST(ProtocolsMinicomE2e, SzStartsMinicomsZmodemDownloadByItself) {
  if (!Installed("minicom") || !Installed("tmux") || !Installed("rz")) {
    GTEST_SKIP() << "minicom, tmux or lrzsz not installed";
  }
  SessionOptions options;
  options.comport = "Polltimeout=0\n";
  options.extra_settings = "[General]\nProtocols=1\nLog=1\n";
  PtySession session(options);
  std::mt19937 random(7);
  std::string content(20000, '\0');
  for (char& c : content) c = static_cast<char>(random() & 0xFF);
  session.drive().WriteFile("hello.bin", content);
  session.ReadGreeting();

  // minicom's own line: a second pty pair, its master joined to the
  // server's line by a relay.
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  // Raw mode stops the line discipline from echoing or translating bytes, which would corrupt the
  // binary transfer.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  std::string device = ttyname(slave);
  std::atomic<bool> done{false};
  std::thread relay([&] {
    int line = session.pty().master();
    char buffer[4096];
    while (!done) {
      pollfd fds[2] = {{line, POLLIN, 0}, {master, POLLIN, 0}};
      // The 20 ms limit lets the loop notice `done` even when both lines are quiet.
      if (poll(fds, 2, 20) <= 0) continue;
      for (int side = 0; side < 2; ++side) {
        if (!(fds[side].revents & POLLIN)) continue;
        ssize_t n = read(fds[side].fd, buffer, sizeof buffer);
        int to = side == 0 ? master : line;
        // A write may take only part of the buffer, so the rest is sent from `at`; a failed read
        // skips the loop.
        for (ssize_t at = 0; n > 0 && at < n;) {
          ssize_t w = write(to, buffer + at, static_cast<size_t>(n - at));
          if (w > 0) at += w;
        }
      }
    }
  });

  TempDir remote;
  remote.MakeDirectory("home");
  auto minicom =
      std::make_unique<TmuxScreen>("cd " + TmuxScreen::Quoted(remote.path()) +
                                   " && HOME=" + TmuxScreen::Quoted(remote.Path("home")) +
                                   " minicom -D " + device + " -b 2400 -o");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  minicom->Keys({"sz hello.bin", "Enter"});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The size is compared too, because the file already exists while it is still being filled.
  while (!(remote.Exists("hello.bin") && remote.ReadFile("hello.bin").size() == content.size()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The file can be whole before the server has logged the end of the transfer, so the log gets
  // its own wait.
  bool complete = false;
  while (!complete && std::chrono::steady_clock::now() < deadline) {
    complete = session.StandardError().find("SZ hello.bin: 20000 bytes, ZMODEM, complete") !=
               std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  minicom.reset();
  done = true;
  relay.join();
  close(master);
  close(slave);
  EXPECT_TRUE(complete) << session.StandardError();
  ASSERT_TRUE(remote.Exists("hello.bin"));
  // Comparing inside EXPECT_TRUE keeps 20000 random bytes out of a failure message.
  EXPECT_TRUE(remote.ReadFile("hello.bin") == content);
}

}  // namespace
}  // namespace quaylink::testing

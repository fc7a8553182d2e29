// How the server ends when it is told to stop, when the line hangs up in the
// middle of a wait, and when a file would grow beyond the process's limit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/pty_session_posix.h"
#include "transfer/format.h"

namespace quaylink::testing {
namespace {

const std::string kPrompt = "\rC:\\>";

void Type(PtySession& session, const std::string& line) {
  session.Send(line + "\r");
  EXPECT_EQ(session.ReadUntil(line + "\r\n"), line + "\r\n");
}

long FileSize(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_size) : -1;
}

bool WaitForSize(const std::string& path, long size) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (FileSize(path) < size && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return FileSize(path) == size;
}

// A second server on the first one's device and settings: it must get the
// device at once and greet; QUIT ends it.
void NextServerStartsOnTheSameDevice(PtySession& session) {
  std::string settings_home = session.settings_dir().path();
  std::string drive = session.drive().path();
  std::string program = ServerBinary();
  pid_t pid = fork();
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    setsid();
    if (chdir(drive.c_str()) != 0) _exit(126);
    setenv("XDG_CONFIG_HOME", settings_home.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  EXPECT_NE(session.ReadGreeting().find(">"), std::string::npos);
  session.Send("quit\r");
  int status = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the next server did not end";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Status 1 with "Invalid handle" when the device was still held.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A stop signal while the server is in each of its kinds of wait: it ends by
// that signal within a second, the file being received holds every byte that
// arrived, and the device is as it was before the server took it: its line
// settings those of a fresh pseudo-terminal, free for the next server.
TEST(StopE2e, StopSignalsEndCleanlyByTheSignal) {
  if (UnderWine()) GTEST_SKIP() << "POSIX signals";
  struct Case {
    int signal;
    const char* during;
  } cases[] = {
      {SIGTERM, "upload"},
      {SIGHUP, "download wait"},
      {SIGINT, "held line"},
      {SIGTERM, "prompt"},  // the wait for a key, without a time limit
  };
  termios fresh{};
  {
    PtyPair pair;
    ASSERT_EQ(tcgetattr(pair.master(), &fresh), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.during);
    PtySession session;
    session.drive().WriteFile("small.txt", "hi");
    std::string lines;
    for (int i = 0; i < 2000; ++i) lines += std::string(70, 'x') + "\r\n";
    session.drive().WriteFile("lines.txt", lines);
    session.ReadGreeting();
    const std::string during = c.during;
    const long size = 100000;
    if (during == "upload") {
      Type(session, "upload");
      EXPECT_EQ(session.ReadUntil("\r\n"), "Waiting for upload\r\n");
      session.Send(transfer::Header("part.bin") + std::string(size, 'u'));
      EXPECT_TRUE(WaitForSize(session.drive().Path("part.bin"), size));
    } else if (during == "download wait") {
      Type(session, "download small.txt");
      EXPECT_EQ(session.ReadUntil("\r\n"), "Download of small.txtstarts in 15 seconds.\r\n");
    } else if (during == "held line") {
      Type(session, "list lines.txt");
      session.Send("\x1bR");
      session.ReadBytes(1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the line fills
    }
    session.Signal(c.signal);
    EXPECT_NE(session.WaitExit(1500), -1);
    EXPECT_EQ(session.TerminatingSignal(), c.signal);
    if (during == "upload") {
      EXPECT_TRUE(session.drive().ReadFile("part.bin") == std::string(size, 'u'));
    }
    session.ReadFor(200);
    termios after{};
    ASSERT_EQ(tcgetattr(session.pty().master(), &after), 0);
    EXPECT_EQ(after.c_cflag, fresh.c_cflag);
    EXPECT_EQ(after.c_iflag, fresh.c_iflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&fresh));
    NextServerStartsOnTheSameDevice(session);
  }
}

// A hang-up during DOWNLOAD's announcement wait ends the server within a
// second, as any failed read does (under wine, the message box first needs
// answering).
TEST(StopE2e, HangUpDuringTheAnnouncementWaitEndsAtOnce) {
  PtySession session;
  session.drive().WriteFile("small.txt", "hi");
  session.ReadGreeting();
  Type(session, "download small.txt");
  EXPECT_EQ(session.ReadUntil("\r\n"), "Download of small.txtstarts in 15 seconds.\r\n");
  session.pty().Hangup();
  EXPECT_EQ(session.WaitExit(UnderWine() ? 8000 : 1500), 1);
  EXPECT_EQ(session.FatalMessage(), "ReadFile failed");
}

// Beyond the process's file-size limit a write fails as on a full disk: the
// command says so and the server goes on.
TEST(StopE2e, FileSizeLimitFailsTheCommandNotTheServer) {
  if (UnderWine()) GTEST_SKIP() << "POSIX resource limits";
  SessionOptions options;
  options.file_size_limit = 20000;
  PtySession session(options);
  session.drive().WriteFile("big.bin", std::string(50000, 'b'));
  session.ReadGreeting();
  Type(session, "upload");
  EXPECT_EQ(session.ReadUntil("\r\n"), "Waiting for upload\r\n");
  session.Send(transfer::Header("up.bin") + std::string(50000, 'u') + transfer::FileEnd());
  EXPECT_EQ(session.ReadUntil(kPrompt), "\x13\x11\x13\x11Upload failed.\r\n" + kPrompt);
  Type(session, "copy big.bin copy.bin");
  EXPECT_EQ(session.ReadUntil(kPrompt), "Copy failed.\r\n" + kPrompt);
  EXPECT_EQ(FileSize(session.drive().Path("up.bin")), 20000);
  Type(session, "quit");
  EXPECT_EQ(session.ReadUntil("Bye\r\n"), "Bye." + kPrompt + "Bye\r\n");
  EXPECT_EQ(session.WaitExit(), 0);
}

}  // namespace
}  // namespace quaylink::testing

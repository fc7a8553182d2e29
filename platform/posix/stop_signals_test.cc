#include "platform/posix/stop_signals.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "platform/posix/serial_port.h"
#include "platform/stop_request.h"
#include "tests/support/pty_session_posix.h"

namespace quaylink {
namespace {

// The stop flag belongs to the process, so each case runs in a child of its
// own; the child's exit status is the number of the first check that failed
// (0: all held). An alarm ends a child that hangs.
int InChild(int (*checks)()) {
  pid_t pid = fork();
  if (pid == 0) {
    alarm(10);
    _exit(checks());
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status)
                           : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

bool Readable(int fd) {
  pollfd waiting{fd, POLLIN, 0};
  return poll(&waiting, 1, 0) == 1;
}

int FirstRequestStaysAndWakesTheDescriptor() {
  CatchPosixStopSignals();
  int wake = StopWakeDescriptor();
  if (wake < 0) return 1;
  if (StopRequestSignal() != 0 || Readable(wake)) return 2;
  raise(SIGTERM);
  if (StopRequestSignal() != SIGTERM || PendingStopSignal() != SIGTERM) return 3;
  if (!Readable(wake)) return 4;
  raise(SIGINT);  // caught as well, and the first request stays
  if (StopRequestSignal() != SIGTERM) return 5;
  raise(SIGPIPE);  // ignored
  return Readable(wake) ? 0 : 6;
}

// The signal comes to another thread, so it interrupts no call of the one
// that waits: only the stop descriptor can end that wait.
int WaitWithoutLimitEndsAtAStopRequest() {
  CatchPosixStopSignals();
  testing::PtyPair pty;
  std::unique_ptr<SerialPort> port = OpenPosixSerialPort(pty.slave_path());
  if (!port || !port->Setup(256, 256) || !port->GetState() ||
      !port->BuildState("baud=9600 parity=N data=8 stop=1") || !port->SetState()) {
    return 1;
  }
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  std::thread signaller([] {
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    usleep(100000);
    kill(getpid(), SIGHUP);
  });
  uint8_t byte = 0;
  ReadResult result = port->Read(&byte, kNoTimeLimit);
  signaller.join();
  if (result != ReadResult::kNothing) return 2;
  if (StopRequestSignal() != SIGHUP) return 3;
  // A wait watching the line ends at once too.
  return port->WaitWatchingLine(60000) ? 0 : 4;
}

TEST(StopSignals, CaughtNotedAndSeenByEveryWait) {
  EXPECT_EQ(InChild(FirstRequestStaysAndWakesTheDescriptor), 0);
  EXPECT_EQ(InChild(WaitWithoutLimitEndsAtAStopRequest), 0);
}

}  // namespace
}  // namespace quaylink

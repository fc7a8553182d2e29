#include "platform/posix/stop_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/stop_request.h"

namespace quaylink {
namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's ends; set once, before the handler is installed.
int wake_read = -1;
int wake_write = -1;

extern "C" void NoteStopSignal(int signal) {
  NoteStopRequest(signal);
  if (wake_write >= 0) {
    int saved = errno;
    char byte = 0;
    // Non-blocking: a pipe that is full already is readable already.
    ssize_t ignored = write(wake_write, &byte, 1);
    (void)ignored;
    errno = saved;
  }
}

void MakeWakePipe() {
  if (wake_read >= 0) return;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  wake_read = ends[0];
  wake_write = ends[1];
}

}  // namespace

void CatchPosixStopSignals() {
  MakeWakePipe();
  struct sigaction action {};
  action.sa_handler = NoteStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = 0;
  for (int signal : kStopSignals) sigaction(signal, &action, nullptr);

  // A write beyond the file-size limit, or to a standard error whose reader
  // has gone (the event log), fails instead of ending the process.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, nullptr);
  sigaction(SIGPIPE, &ignore, nullptr);

  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : kStopSignals) sigaddset(&stops, signal);
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

int PendingStopSignal() {
  return StopRequestSignal();
}

int StopWakeDescriptor() {
  return wake_read;
}

void DieBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace quaylink

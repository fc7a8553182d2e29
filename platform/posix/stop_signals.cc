#include "platform/posix/stop_signals.h"

#include <signal.h>
#include <unistd.h>

namespace quaylink {
namespace {

volatile sig_atomic_t pending_stop = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void NoteStopSignal(int signal) {
  // The first request is the one the process ends by.
  if (pending_stop == 0) pending_stop = signal;
}

}  // namespace

void CatchPosixStopSignals() {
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
  return pending_stop;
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

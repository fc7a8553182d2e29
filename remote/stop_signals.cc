/*
 * The handler stores the signal's number in one flag that StopSignal() returns; a second signal
 * overwrites the first.
 */
#include "remote/stop_signals.h"

#include <signal.h>

namespace quaylink::remote {
namespace {

// The handler can interrupt a read at any point, hence sig_atomic_t; volatile makes each
// StopSignal() call load it afresh.
volatile sig_atomic_t g_stop_signal = 0;

void OnStopSignal(int signal_number) {
  g_stop_signal = signal_number;
}

}  // namespace

void InstallStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a waiting poll() returns at once
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  // A write to a closed pipe then fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
}

int StopSignal() {
  return g_stop_signal;
}

}  // namespace quaylink::remote

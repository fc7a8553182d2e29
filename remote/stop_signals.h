// The signals that stop quaylink-term: each loop asks StopSignal() and ends,
// restoring what it changed (the local terminal above all).
#ifndef QUAYLINK_REMOTE_STOP_SIGNALS_H_
#define QUAYLINK_REMOTE_STOP_SIGNALS_H_

namespace quaylink::remote {

// Installs the handlers of SIGINT, SIGTERM and SIGHUP, which only note the
// signal (without restarting what it interrupts, so a waiting poll() returns
// at once); SIGPIPE is ignored.
void InstallStopSignals();
// The signal that asked to stop, or 0.
int StopSignal();

}  // namespace quaylink::remote

#endif  // QUAYLINK_REMOTE_STOP_SIGNALS_H_

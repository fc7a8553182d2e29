// A request to stop the process, noted for the program to act on: the one
// stop flag of both programs, on every platform. It is set by the POSIX
// signal handlers of SIGTERM, SIGINT and SIGHUP (platform/posix/
// stop_signals.h) and may be set by a Windows console control handler, which
// runs on a thread of its own; reading and setting it are lock-free and
// async-signal-safe. Long work that does not wait on the serial port (a
// loop of writes, a long read of a file) looks at StopRequestSignal() between
// its steps.
#ifndef QUAYLINK_PLATFORM_STOP_REQUEST_H_
#define QUAYLINK_PLATFORM_STOP_REQUEST_H_

namespace quaylink {

// Notes a request to stop by `signal` (a signal number, or on Windows the
// number the console event stands for; not 0). The first request stays the
// one the process ends by; later ones change nothing.
void NoteStopRequest(int signal);

// The signal of the request that has come, or 0.
int StopRequestSignal();

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_STOP_REQUEST_H_

// The POSIX side of stop requests (platform/stop_request.h), for both
// programs: SIGTERM, SIGINT and SIGHUP are caught and only noted, so that the
// program can close what it holds before it ends. The handler also makes a
// descriptor readable (a pipe to the process itself), which every wait of the
// serial port polls beside the port: a request that comes just before or
// during a wait ends it at once, and no wait needs to wake up to look.
#ifndef QUAYLINK_PLATFORM_POSIX_STOP_SIGNALS_H_
#define QUAYLINK_PLATFORM_POSIX_STOP_SIGNALS_H_

namespace quaylink {

// The longest a wait that does not poll the stop descriptor (a write that
// waits for room, a wait for the driver's queue) goes without looking at the
// stop flag.
inline constexpr int kStopCheckMs = 100;

// Installs the handler for the three stop signals (without SA_RESTART, so a
// blocked call returns at once with EINTR) and lets them through; ignores
// SIGXFSZ and SIGPIPE, so that a write beyond the file-size limit or to a
// pipe whose reader has gone fails instead of ending the process. Makes the
// stop descriptor the first time. Calling it again changes nothing else.
void CatchPosixStopSignals();

// The stop signal that has come, or 0. Async-signal-safe.
int PendingStopSignal();

// A descriptor that is readable once a stop request has come (it stays so);
// -1 before CatchPosixStopSignals() or when no pipe could be made, and then
// the waits look at the flag every kStopCheckMs instead.
int StopWakeDescriptor();

// Restores the default action of `signal`, lets it through and raises it;
// ends the process with status 128 + signal should it still return.
[[noreturn]] void DieBySignal(int signal);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_STOP_SIGNALS_H_

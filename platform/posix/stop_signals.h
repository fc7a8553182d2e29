// Requests to stop the process (SIGTERM, SIGINT, SIGHUP), taken as a note
// instead of an end, so that the program can close what it holds first: the
// handler only records the signal, and every wait of the serial port looks
// at the note at least every 100 ms.
#ifndef QUAYLINK_PLATFORM_POSIX_STOP_SIGNALS_H_
#define QUAYLINK_PLATFORM_POSIX_STOP_SIGNALS_H_

namespace quaylink {

// The longest a wait of the serial port goes without looking at the note.
inline constexpr int kStopCheckMs = 100;

// Installs the handler for the three stop signals (without SA_RESTART, so a
// blocked call returns at once with EINTR) and ignores SIGXFSZ, so that a
// write beyond the file-size limit fails with EFBIG instead of ending the
// process.
void CatchPosixStopSignals();

// The stop signal that has come, or 0. Async-signal-safe.
int PendingStopSignal();

// Restores the default action of `signal`, lets it through and raises it;
// ends the process with status 128 + signal should it still return.
[[noreturn]] void DieBySignal(int signal);

}  // namespace quaylink

#endif  // QUAYLINK_PLATFORM_POSIX_STOP_SIGNALS_H_

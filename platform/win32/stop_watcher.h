// Requests to stop quaylink.exe, noted in the stop flag of both programs
// (platform/stop_request.h) instead of ending it, so that the server can
// close what it holds first (the Windows counterpart of the POSIX stop
// signals).
//
// The command loop never pumps window messages, so the requests are caught
// beside it: a console control handler (Ctrl-C, Ctrl-Break, the console
// closed, logoff, shutdown) for a program started from a console, and a
// thread with a hidden window of its own that answers WM_CLOSE,
// WM_QUERYENDSESSION and WM_ENDSESSION. Both only note the request; every
// wait of the serial port looks at the note at least every 100 ms, and the
// server then ends as the POSIX stop signals end it. The note is a signal
// number, so the exit status is what a shell reports for those signals: 130
// for Ctrl-C (SIGINT), 143 for every other request (SIGTERM).
#ifndef QUAYLINK_PLATFORM_WIN32_STOP_WATCHER_H_
#define QUAYLINK_PLATFORM_WIN32_STOP_WATCHER_H_

namespace quaylink::win32 {

inline constexpr int kStopByInterrupt = 2;   // Ctrl-C
inline constexpr int kStopByTerminate = 15;  // everything else

// The class of the watcher's window: a test or a tool finds it by this name
// (and the caption "Quaylink") to post WM_CLOSE.
inline constexpr char kStopWatcherClass[] = "QuaylinkStopWatcher";

// Attaches to the console of the process that started this one, if any,
// installs the console control handler and starts the watcher thread with
// its window. Calling it again changes nothing.
void WatchForStopRequests();

}  // namespace quaylink::win32

#endif  // QUAYLINK_PLATFORM_WIN32_STOP_WATCHER_H_

#include "platform/win32/stop_watcher.h"

#include <atomic>

#include "platform/stop_request.h"
#include "platform/win32/windows_api.h"

namespace quaylink::win32 {

namespace {

std::atomic<bool> watching{false};

// After the console's closing, a logoff or a shutdown the system ends the
// process as soon as the handler returns (or after a few seconds): the
// handler waits, so that the server's own clean end, which ends the process,
// comes first.
constexpr DWORD kEndingGraceMs = 10000;

BOOL WINAPI ConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      NoteStopRequest(kStopByInterrupt);
      return TRUE;
    case CTRL_BREAK_EVENT:
      NoteStopRequest(kStopByTerminate);
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      NoteStopRequest(kStopByTerminate);
      ::Sleep(kEndingGraceMs);
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK WatcherWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // The window stays: the server's end ends the process and it with it.
      NoteStopRequest(kStopByTerminate);
      return 0;
    case WM_QUERYENDSESSION:
      NoteStopRequest(kStopByTerminate);
      return TRUE;
    case WM_ENDSESSION:
      if (wparam != FALSE) {
        NoteStopRequest(kStopByTerminate);
        ::Sleep(kEndingGraceMs);
      }
      return 0;
    default:
      return DefWindowProcA(window, message, wparam, lparam);
  }
}

// A hidden top-level window, not a message-only one: only top-level windows
// are asked at logoff and shutdown.
DWORD WINAPI WatcherThread(LPVOID) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA watcher_class{};
  watcher_class.cbSize = sizeof watcher_class;
  watcher_class.lpfnWndProc = WatcherWindowProc;
  watcher_class.hInstance = instance;
  watcher_class.lpszClassName = kStopWatcherClass;
  if (RegisterClassExA(&watcher_class) == 0) return 1;
  HWND window = CreateWindowExA(0, kStopWatcherClass, "Quaylink", WS_POPUP, 0, 0, 0, 0, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) return 1;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}

}  // namespace

void WatchForStopRequests() {
  if (watching.exchange(true)) return;
  // A program of the window system has no console of its own; started from
  // one it joins it, so that the console's Ctrl-C and closing reach it.
  // Already attached (wine hands a console on to its children) is as good.
  AttachConsole(ATTACH_PARENT_PROCESS);
  SetConsoleCtrlHandler(ConsoleControl, TRUE);
  HANDLE thread = CreateThread(nullptr, 0, WatcherThread, nullptr, 0, nullptr);
  if (thread != nullptr) CloseHandle(thread);
}

}  // namespace quaylink::win32

// Test-side helper under wine: asks a running quaylink.exe to stop, as the
// PC's user or the system would.
//
//   quaylink_stop_helper.exe close [timeout_ms]
//   quaylink_stop_helper.exe endsession [timeout_ms]
//   quaylink_stop_helper.exe console TRIGGER_FILE PROGRAM [ARG...]
//
// `close` posts WM_CLOSE to the server's watcher window, `endsession` asks it
// as at logoff (WM_QUERYENDSESSION, then WM_ENDSESSION); both wait up to
// `timeout_ms` (default 5000) for the window and exit 0, or 1 when none came.
// `console` gives itself a fresh console, starts PROGRAM on it with this
// helper's standard handles, waits until TRIGGER_FILE exists, sends Ctrl-C
// to every process on the console and exits with PROGRAM's
// exit status (1 when it could not be started, 124 when it did not end
// within 10 s of the event).
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

HWND FindWatcher(int timeout_ms) {
  DWORD start = GetTickCount();
  for (;;) {
    HWND window = FindWindowA("QuaylinkStopWatcher", "Quaylink");
    if (window != nullptr) return window;
    if (static_cast<int>(GetTickCount() - start) >= timeout_ms) return nullptr;
    Sleep(20);
  }
}

// One argument of a command line, quoted as the C run-time reads it back
// (no argument here holds a quote).
std::string Quoted(const char* text) {
  return std::string("\"") + text + "\"";
}

int RunOnConsole(const char* trigger, int argc, char** argv) {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  // The console wine gives a program started without a terminal takes no
  // control events; a console of its own does.
  FreeConsole();
  if (!AllocConsole()) return 1;
  std::string command;
  for (int i = 0; i < argc; ++i) command += (i > 0 ? " " : "") + Quoted(argv[i]);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = errors;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 1;
  }
  // The event is for the program; ignoring it here, after the start, keeps
  // the program from inheriting that.
  SetConsoleCtrlHandler(nullptr, TRUE);
  while (GetFileAttributesA(trigger) == INVALID_FILE_ATTRIBUTES) {
    if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) break;
  }
  GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
  if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) return 124;
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  int timeout_ms = argc > 2 ? std::atoi(argv[2]) : 5000;
  if (std::strcmp(argv[1], "close") == 0) {
    HWND window = FindWatcher(timeout_ms);
    return window != nullptr && PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (std::strcmp(argv[1], "endsession") == 0) {
    HWND window = FindWatcher(timeout_ms);
    if (window == nullptr) return 1;
    DWORD_PTR answer = 0;
    SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 2000,
                        &answer);
    // The window holds its answer to this one until the server has ended.
    SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 100, &answer);
    return 0;
  }
  if (std::strcmp(argv[1], "console") == 0 && argc >= 4) {
    return RunOnConsole(argv[2], argc - 3, argv + 3);
  }
  return 2;
}

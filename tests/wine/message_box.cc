// Test-side helper under wine: answers the program's fatal message box.
//
//   quaylink_message_box.exe [timeout_ms] [caption]
//
// Waits up to `timeout_ms` (default 5000) for a dialog box ("#32770") with the
// caption (default "Quaylink"), prints its text on standard output, presses
// OK and exits 0. Exits 1 when no such box appeared in time.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The message text of a message box: its static control that holds text.
std::string BoxText(HWND box) {
  std::string text;
  for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    char class_name[64] = {};
    GetClassNameA(child, class_name, sizeof class_name);
    if (lstrcmpiA(class_name, "Static") != 0) continue;
    char buffer[4096] = {};
    int length = GetWindowTextA(child, buffer, sizeof buffer);
    if (length > 0) {
      text.assign(buffer, static_cast<size_t>(length));
      break;
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int timeout_ms = argc > 1 ? std::atoi(argv[1]) : 5000;
  const char* caption = argc > 2 ? argv[2] : "Quaylink";
  DWORD start = GetTickCount();
  for (;;) {
    HWND box = FindWindowA("#32770", caption);
    if (box != nullptr) {
      std::string text = BoxText(box);
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
      PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
      return 0;
    }
    if (static_cast<int>(GetTickCount() - start) >= timeout_ms) return 1;
    Sleep(20);
  }
}

// The Windows program entry: the main window Form1 of class TForm1, whose
// creation handler runs the whole program.
//
// The window is never shown: its WM_CREATE handler is FormCreate, which
// serves the remote computer until the process ends inside it. The child
// controls are made first, as the form's designer laid them out; none of them
// takes part in the work.
#include "app/form.h"
#include "platform/win32/windows_api.h"

namespace quaylink {

namespace {

constexpr char kFormClassName[] = "TForm1";

struct Control {
  const char* class_name;
  const char* caption;
  int parent;  // index into the table, -1 for Form1
  int left, top, width, height;
  DWORD style;
};

// Panel1, Panel2 (banner), Panel3, Label1 (notice) and Button1 ("About", no
// action), placed in pixels relative to their parents.
const Control kControls[] = {
    {"STATIC", "Panel1", -1, 0, -10, 531, 341, SS_CENTER},
    {"STATIC", "QUAYLINK", 0, 10, 10, 511, 61, SS_CENTER | SS_CENTERIMAGE},
    {"STATIC", "", 0, 10, 90, 511, 241, SS_LEFT},
    {"STATIC", "Serves a remote computer on a serial line.", 2, 90, 100, 285, 36, SS_LEFT},
    {"BUTTON", "About", 2, 20, 210, 61, 21, BS_PUSHBUTTON},
};

void CreateControls(HWND form) {
  HWND made[sizeof kControls / sizeof kControls[0]] = {};
  for (size_t i = 0; i < sizeof kControls / sizeof kControls[0]; ++i) {
    const Control& c = kControls[i];
    HWND parent = c.parent < 0 ? form : made[c.parent];
    if (parent == nullptr) continue;
    made[i] =
        CreateWindowExA(0, c.class_name, c.caption, WS_CHILD | WS_VISIBLE | c.style, c.left, c.top,
                        c.width, c.height, parent, nullptr, GetModuleHandleA(nullptr), nullptr);
  }
}

LRESULT CALLBACK FormWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    auto* state = static_cast<ServerState*>(create->lpCreateParams);
    CreateControls(window);
    FormCreate(*state);  // does not return
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

NameRules HostNameRules() {
  return NameRules::kWindows;
}

OptionSet HostOptions() {
  return OptionSet::kWindows;
}

int RunApplication(Platform& platform, const LineChoice& line) {
  ReadOnlyDrives drives(platform, HostNameRules());
  ServerState state(drives);
  state.Line = line;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA form_class{};
  form_class.cbSize = sizeof form_class;
  form_class.lpfnWndProc = FormWindowProc;
  form_class.hInstance = instance;
  form_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  form_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  form_class.lpszClassName = kFormClassName;
  if (RegisterClassExA(&form_class) != 0) {
    // Hidden, at the window system's default place; the creation runs
    // FormCreate and so ends the process.
    CreateWindowExA(0, kFormClassName, kApplicationTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                    CW_USEDEFAULT, 435, 300, nullptr, nullptr, instance, &state);
  }
  // No window could be made (no window system): the handler runs directly.
  FormCreate(state);
}

}  // namespace quaylink

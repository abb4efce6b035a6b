// The panel program as the start tests see it, a GUI program like the real
// one. Started as deskpanel.exe it records its command line under the test
// key, waits VZ_TESTPANEL_DELAY ms, shows a "KorvanPanel" window and runs
// until it is sent the close message (at most 20 s). Started under any other
// name (C:\Program.exe, which an unquoted start of "C:\Program Files\..."
// would run) it only records that it ran.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "panellink/panelproto.h"

namespace {

constexpr const char* kTestKey = "Software\\VzPanelLinkTest";

void Record(const char* name) {
  const char* line = GetCommandLineA();
  RegSetKeyValueA(HKEY_CURRENT_USER, kTestKey, name, REG_SZ, line, DWORD(std::strlen(line) + 1));
}

LRESULT CALLBACK PanelProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE_PANEL) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  const char* name = std::strrchr(path, '\\');
  name = name ? name + 1 : path;
  if (_stricmp(name, "deskpanel.exe") != 0) {
    Record("hijacked");
    return 0;
  }
  Record("deskpanel");
  char delay[16] = {};
  if (GetEnvironmentVariableA("VZ_TESTPANEL_DELAY", delay, sizeof delay) > 0) Sleep(DWORD(std::atoi(delay)));
  WNDCLASSA wc{};
  wc.lpfnWndProc = PanelProc;
  wc.hInstance = instance;
  wc.lpszClassName = kPanelWindowClass;
  RegisterClassA(&wc);
  CreateWindowExA(0, kPanelWindowClass, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, instance, nullptr);
  SetTimer(nullptr, 0, 20000, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER) break;
    DispatchMessageA(&msg);
  }
  return 0;
}

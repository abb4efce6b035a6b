// The power-message thread: a hidden window on a thread of its own that
// refuses a suspend while the panel's count scan runs.
#include <windows.h>

#include <atomic>

#include "deskpanel/panelapp.h"
#include "isis/sdkprompt.h"

namespace vz::panel {
namespace {

constexpr const char* kMessageClass = "CLASS_MARQUELL_MESSAGEWINDOW";
constexpr UINT kEndMessageThread = 0x8000;
struct {
  bool classRegistered = false;
  HANDLE thread = nullptr;
  HANDLE started = nullptr;
  // Atomic because the power thread stores it and StopMessageThread takes it from another thread.
  std::atomic<HWND> window{nullptr};
} g_power;

LRESULT CALLBACK PowerWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_POWERBROADCAST) {
    if (wp != 0 /* PBT_APMQUERYSUSPEND */) return TRUE;
    // The suspend is refused only while the panel itself runs a count scan and no driver window
    // exists.
    if (FindDriverWindow() != nullptr || !IsCountScanRunning()) return TRUE;
    if (lp & 1) {
      // Bit 0 means the user may be asked. The sender gets its answer before the box opens,
      // otherwise the broadcast would wait until the operator closed it. The value returned below
      // no longer matters to that sender.
      ReplyMessage(BROADCAST_QUERY_DENY);
      const MessageLookup t = GetMessageText(1028);
      SDKPrompt(GetActiveWindow(), t.text.c_str(), GetMessageText(2).text.c_str(),
                MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL);
    }
    return BROADCAST_QUERY_DENY;
  }
  if (m == kEndMessageThread) {
    // A window can be destroyed only by the thread that created it, so the stop request is posted
    // here. The quit message then ends the loop in PowerThread.
    DestroyWindow(w);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

DWORD WINAPI PowerThread(void*) {
  HWND w = CreateWindowExA(0, kMessageClass, "", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                           nullptr, App().instance, nullptr);
  const DWORD error = w ? 0 : GetLastError();
  // The handle is stored before the event is set, so the starter finds it ready. The event is set
  // after a failure too, which spares the starter its ten-second wait.
  g_power.window = w;
  SetEvent(g_power.started);
  if (!w) return error;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

}  // namespace

bool StartMessageThread() {
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = PowerWndProc;
  wc.hInstance = App().instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kMessageClass;
  // A class left registered from before counts as success.
  if (!RegisterClassA(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
  g_power.classRegistered = true;
  g_power.started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!g_power.started) return false;
  DWORD id = 0;
  g_power.thread = CreateThread(nullptr, 0, PowerThread, nullptr, 0, &id);
  if (g_power.thread) WaitForSingleObject(g_power.started, 10000);
  CloseHandle(g_power.started);
  g_power.started = nullptr;
  return g_power.thread != nullptr;
}

void StopMessageThread() {
  // Taking the handle out means a second call posts nothing.
  if (HWND w = g_power.window.exchange(nullptr)) PostMessageA(w, kEndMessageThread, 0, 0);
  if (g_power.thread) {
    // The wait comes before the class is given up, because a class cannot be unregistered while a
    // window of it exists.
    WaitForSingleObject(g_power.thread, 5000);
    CloseHandle(g_power.thread);
    g_power.thread = nullptr;
  }
  if (g_power.classRegistered) UnregisterClassA(kMessageClass, App().instance);
  g_power.classRegistered = false;
}

}  // namespace vz::panel

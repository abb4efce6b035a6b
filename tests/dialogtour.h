// A tour of the driver's dialogs for tests and tools: every template opened
// the way an application or a person opens it (an ISIS message, a button of
// another dialog, the batch-separation tag), a visit while it is open, and
// the dialog closed again. The visit runs on a helper thread that reaches
// the dialog with window messages only.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "isis/sdkisis.h"

namespace dialogtour {

// A hidden window of the thread that makes it (the thread that will run the
// dialogs): Run, called from any thread, runs a function on that thread and
// returns once it has, so a dialog's own messages cannot come in between.
class ThreadCallerC {
 public:
  ThreadCallerC() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VzThreadCaller";
    RegisterClassA(&wc);  // once per process; a second registration fails harmlessly
    m_hWnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  ~ThreadCallerC() { DestroyWindow(m_hWnd); }
  ThreadCallerC(const ThreadCallerC&) = delete;
  ThreadCallerC& operator=(const ThreadCallerC&) = delete;
  void Run(const std::function<void()>& f) const { SendMessageA(m_hWnd, WM_APP, 0, reinterpret_cast<LPARAM>(&f)); }

 private:
  static LRESULT CALLBACK Proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_APP) return DefWindowProcA(w, message, wParam, lParam);
    (*reinterpret_cast<const std::function<void()>*>(lParam))();
    return 0;
  }
  HWND m_hWnd = nullptr;
};

// A visible top-level dialog of the thread holding a control with this id,
// other than the ones excluded.
inline HWND FindDialog(DWORD thread, int controlId, const std::set<HWND>& exclude = {}) {
  struct Search {
    int id;
    const std::set<HWND>* exclude;
    HWND found;
  } s{controlId, &exclude, nullptr};
  EnumThreadWindows(
      thread,
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        char cls[32] = {};
        GetClassNameA(w, cls, sizeof cls);
        if (std::string(cls) == "#32770" && IsWindowVisible(w) && GetDlgItem(w, s->id) && !s->exclude->count(w)) {
          s->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&s));
  return s.found;
}

inline HWND WaitDialog(DWORD thread, int controlId, const std::set<HWND>& exclude = {}, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (HWND w = FindDialog(thread, controlId, exclude)) return w;
    Sleep(10);
  }
  return nullptr;
}

// Waits until a window is gone (bounded).
inline bool WaitGone(HWND w, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (IsWindow(w) && std::chrono::steady_clock::now() < end) Sleep(10);
  return !IsWindow(w);
}

// The standard child window of a custom control.
inline HWND Child(HWND dialog, int id) { return GetWindow(GetDlgItem(dialog, id), GW_CHILD); }

inline std::string Text(HWND w) {
  char text[256] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// Picks a combo entry and tells the control, as a closed-up list does.
inline void PickCombo(HWND dialog, int id, int index) {
  HWND control = GetDlgItem(dialog, id);
  HWND combo = GetWindow(control, GW_CHILD);
  SendMessageA(combo, CB_SETCURSEL, index, 0);
  SendMessageA(control, WM_COMMAND, MAKEWPARAM(0, CBN_SELENDOK), reinterpret_cast<LPARAM>(combo));
}

// The top-level windows of this process (a dialog's combo boxes each own
// one for their drop-down list).
inline int ProcessTopWindows() {
  int count = 0;
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        DWORD pid = 0;
        GetWindowThreadProcessId(w, &pid);
        if (pid == GetCurrentProcessId()) ++*reinterpret_cast<int*>(p);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&count));
  return count;
}

// The application's record of the modeless dialog.
struct ExtendedRecord {
  HWND hDialog;
  uint32_t settingsOnly;
  uint32_t flags;
  void* apply;
  void* close;
};

// One template: how it opens and the control that tells it apart.
struct Stop {
  const char* name;
  uint32_t message;  // ISIS message that opens it or its outer dialog
  uintptr_t flags;   // lParam2 of that message
  int outerId;       // the outer dialog's control (0: opened directly)
  int buttonId;      // the outer dialog's button that opens it
  int id;            // a control of this template
  bool modeless = false;
  bool batchSepTag = false;
};

inline const std::vector<Stop>& Stops() {
  static const std::vector<Stop> stops = {
      {"SETDIALOG", PIX_DRV_SET_DIALOG, 2, 0, 0, 1028},
      {"OPTIONDIALOG", PIX_DRV_SET_DIALOG, 2, 1028, 1053, 1032},
      {"AREADIALOG", PIX_DRV_SET_DIALOG, 2, 1028, 1080, 1000},
      {"PREFERENCEDIALOG", PIX_DRV_SET_DIALOG, 2, 1028, 1061, 1075},
      {"TESTDIALOG", PIX_DRV_SET_DIALOG, 2, 1028, 1054, 1002},
      {"MOREDIALOG", PIX_DRV_SET_MORE, 0, 0, 0, 1062},
      {"ABOUTDIALOG", PIX_DRV_ABOUT, 0, 0, 0, 1050},
      {"CONFIGUREDIALOG", PIX_DRV_CONFIGURE, 0, 0, 0, 1002},
      {"EXTENDEDDIALOG", PIX_DRV_EXTENDED_DIALOG, 0, 0, 0, 1055, true},
      {"OPTIONDIALOGEX", PIX_DRV_EXTENDED_DIALOG, 0, 1055, 1053, 1043, true},
      {"AREADIALOGEX", PIX_DRV_EXTENDED_DIALOG, 0, 1055, 1052, 1052, true},
      {"EXTENDEDBATCHSEPDIALOG", PIX_TAG_SET_LONG, 0, 0, 0, 1035, false, true},
  };
  return stops;
}

// Opens a stop's dialog through the driver, runs visit(dialog) on a helper
// thread while it is open, and closes it (and its outer dialog) with the
// button given. False when the dialog never showed.
inline bool Visit(SDKEntryProc entry, uintptr_t handle, const Stop& stop, const std::function<void(HWND)>& visit,
                  int closeWith = IDCANCEL) {
  const DWORD self = GetCurrentThreadId();
  std::atomic<bool> seen{false};
  auto person = [&](HWND outer) {
    HWND dialog = outer;
    if (stop.buttonId) {
      PostMessageA(Child(outer, stop.buttonId), BM_CLICK, 0, 0);
      dialog = WaitDialog(self, stop.id, {outer});
    }
    if (dialog) {
      seen = true;
      visit(dialog);
      if (dialog != outer) {
        PostMessageA(dialog, WM_COMMAND, closeWith, 0);
        // A dialog may keep itself open on OK (an empty preference name).
        if (!WaitGone(dialog, 500)) {
          PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
          WaitGone(dialog);
        }
      }
    }
    if (outer) PostMessageA(outer, WM_COMMAND, closeWith, 0);
    // OK keeps the modeless dialog open: it is closed after.
    if (outer && stop.modeless && closeWith != IDCANCEL) PostMessageA(outer, WM_COMMAND, IDCANCEL, 0);
  };
  if (stop.modeless) {
    ExtendedRecord record{nullptr, 1, 0, nullptr, nullptr};
    if (entry(handle, stop.message, 0, &record) != 0 || !record.hDialog) return false;
    HWND outer = record.hDialog;
    std::thread helper([&] { person(outer); });
    // The application's message loop serves the modeless dialog.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    MSG msg;
    while (record.hDialog && std::chrono::steady_clock::now() < end) {
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!IsDialogMessageA(outer, &msg)) {
          TranslateMessage(&msg);
          DispatchMessageA(&msg);
        }
      }
      Sleep(5);
    }
    helper.join();
    return seen;
  }
  const int firstId = stop.outerId ? stop.outerId : stop.id;
  std::thread helper([&] { person(WaitDialog(self, firstId)); });
  if (stop.batchSepTag) {
    struct {
      uint32_t size = 16;
      uint32_t pad = 0;
      uint64_t window = 0;
    } record;
    entry(handle, PIX_TAG_SET_LONG, 0x87B, &record);
  } else {
    entry(handle, stop.message, 0, reinterpret_cast<void*>(stop.flags));
  }
  helper.join();
  return seen;
}

}  // namespace dialogtour

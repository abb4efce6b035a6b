// The help window the system runs, as a window of the test: it records
// each request the help call sends it (command, context, file), in order.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace vztest {

class HelpWindow {
 public:
  HelpWindow() {
    WNDCLASSA cls{};
    cls.lpfnWndProc = Proc;
    cls.hInstance = GetModuleHandleA(nullptr);
    cls.lpszClassName = "MS_WINHELP";
    RegisterClassA(&cls);
    m_hWnd = CreateWindowA("MS_WINHELP", "help", 0, 0, 0, 10, 10, nullptr, nullptr, cls.hInstance, nullptr);
    Requests().clear();
  }
  ~HelpWindow() {
    DestroyWindow(m_hWnd);
    UnregisterClassA("MS_WINHELP", GetModuleHandleA(nullptr));
  }
  HelpWindow(const HelpWindow&) = delete;
  HelpWindow& operator=(const HelpWindow&) = delete;

  struct Request {
    uint16_t command = 0;
    int32_t context = 0;
    std::string file;  // as the caller named it, folders included
  };

  bool Made() const { return m_hWnd != nullptr; }
  static std::vector<Request>& Requests() {
    static std::vector<Request> requests;
    return requests;
  }
  static std::vector<uint16_t> Commands() {
    std::vector<uint16_t> commands;
    for (const auto& r : Requests()) commands.push_back(r.command);
    return commands;
  }
  // Serves the requests another process sends this thread until `done` or
  // the bound.
  static bool PumpUntil(const std::function<bool()>& done, DWORD millis) {
    const ULONGLONG end = GetTickCount64() + millis;
    while (!done()) {
      if (GetTickCount64() >= end) return false;
      MSG m;
      while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
  }

 private:
  static LRESULT CALLBACK Proc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COPYDATA) return DefWindowProcA(wnd, message, wParam, lParam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The request record: its size and command as 16-bit words, the
    // context as a 32-bit word, a reserved word, then the file name's offset
    // as a 16-bit word.
    if (data && data->lpData && data->cbData >= 4) {
      const char* bytes = static_cast<const char*>(data->lpData);
      Request r;
      std::memcpy(&r.command, bytes + 2, 2);
      if (data->cbData >= 8) std::memcpy(&r.context, bytes + 4, 4);
      if (data->cbData >= 14) {
        uint16_t nameAt = 0;
        std::memcpy(&nameAt, bytes + 12, 2);
        if (nameAt < data->cbData) r.file.assign(bytes + nameAt, strnlen(bytes + nameAt, data->cbData - nameAt));
      }
      Requests().push_back(std::move(r));
    }
    return TRUE;
  }
  HWND m_hWnd = nullptr;
};

}  // namespace vztest

// The help window the system runs, as a window of the test: it records
// each request the help call sends it (command and context), in order.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <utility>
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

  bool Made() const { return m_hWnd != nullptr; }
  // {command, context} of each request so far.
  static std::vector<std::pair<uint16_t, int32_t>>& Requests() {
    static std::vector<std::pair<uint16_t, int32_t>> requests;
    return requests;
  }
  static std::vector<uint16_t> Commands() {
    std::vector<uint16_t> commands;
    for (const auto& r : Requests()) commands.push_back(r.first);
    return commands;
  }

 private:
  static LRESULT CALLBACK Proc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COPYDATA) return DefWindowProcA(wnd, message, wParam, lParam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The request record: its size and command as 16-bit words, then the
    // context as a 32-bit word.
    if (data && data->lpData && data->cbData >= 4) {
      uint16_t command = 0;
      int32_t context = 0;
      std::memcpy(&command, static_cast<const char*>(data->lpData) + 2, 2);
      if (data->cbData >= 8) std::memcpy(&context, static_cast<const char*>(data->lpData) + 4, 4);
      Requests().push_back({command, context});
    }
    return TRUE;
  }
  HWND m_hWnd = nullptr;
};

}  // namespace vztest

// Driving the tool's windows from a second thread of the same process.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace vz::svc::testing {

using namespace std::chrono_literals;

inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(30ms);
  }
  return done();
}
// A visible dialog of this process with that caption, or null after the limit.
inline HWND WaitDialog(const wchar_t* caption, std::chrono::milliseconds limit = 20s) {
  HWND found = nullptr;
  WaitUntil(
      [&] {
        found = FindWindowW(L"#32770", caption);
        return found && IsWindowVisible(found);
      },
      limit);
  return found && IsWindowVisible(found) ? found : nullptr;
}
inline std::wstring ItemText(HWND dialog, int id) {
  wchar_t t[512] = {};
  GetDlgItemTextW(dialog, id, t, 512);
  return t;
}
inline void Click(HWND dialog, int id) { SendMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Runs `dialog` on this thread while `drive` works it from another.
inline void Drive(const std::function<INT_PTR()>& dialog, const std::function<void()>& drive) {
  std::thread driver([&] { drive(); });
  dialog();
  driver.join();
}

}  // namespace vz::svc::testing

// The service window: a hidden window on a thread of its own, alive while a
// driver is started, through which the panel program runs SCSI commands on
// the scanner the driver holds and reads the driver's calibration tables,
// and which refuses a system suspend while a scan runs.
//
// Only the panel program is served: a request is taken when the process id
// it names owns the panel's window and runs the installed panel program, and
// every read or write of memory goes to that process alone. Only the driver
// itself ends the window.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CScannerDriver;

class CMsgWnd {
 public:
  CMsgWnd() = default;
  // At library unload the thread is only told to end: waiting for it there
  // could hold the loader.
  ~CMsgWnd();
  CMsgWnd(const CMsgWnd&) = delete;
  CMsgWnd& operator=(const CMsgWnd&) = delete;

  // Starts the window thread for the driver; true once the thread runs (the
  // window may still be missing, then the driver runs without it). A window
  // already running keeps serving the driver that started it: a second
  // driver object of the process shares it until that one ends.
  bool Start(CScannerDriver* driver);
  // Ends the window and waits (bounded) for its thread. Returns true.
  bool End();
  // Ends it only when it serves this driver.
  bool EndFor(CScannerDriver* driver);

  HWND Window() const { return m_hWnd; }

  static constexpr DWORD kStartWaitMillis = 10000;
  static constexpr DWORD kEndWaitMillis = 5000;

 private:
  static DWORD WINAPI ThreadProc(void* self);
  static LRESULT CALLBACK WindowProc(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(HWND wnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT OnScsiCommand(CScannerDriver& driver, DWORD sender, uintptr_t address);
  LRESULT OnTable(CScannerDriver& driver, UINT message, WPARAM wParam, uintptr_t destination);
  LRESULT OnPowerBroadcast(CScannerDriver& driver, WPARAM event, LPARAM data);

  std::atomic<CScannerDriver*> m_pDriver{nullptr};
  bool m_bClassRegistered = false;
  HANDLE m_hThread = nullptr;
  DWORD m_dwThreadId = 0;
  std::atomic<HWND> m_hWnd{nullptr};
  HANDLE m_hStartEvent = nullptr;
  std::atomic<DWORD> m_dwCallerProcessId{0};
  // Set by End: the end message is taken only then.
  std::atomic<bool> m_bEnding{false};
  // Held while a message uses the driver, so End never lets the driver go
  // from under a request.
  std::timed_mutex m_serving;
  std::mutex m_life;  // Start and End
};

extern CMsgWnd g_msgwnd;

// The installed panel program, in the maker's folder, and the one process
// taken for the panel: the owner of the panel's window when it runs that
// program, else 0.
inline constexpr const char* kPanelProgramTail = "Marquell\\deskpanel.exe";
std::string InstalledPanelProgram();
DWORD PanelProcessId();

// Starts the service window for a driver's start; when the start fails
// after it (an exception leaves the scope), the window ends again.
class CMsgWndStartGuard {
 public:
  explicit CMsgWndStartGuard(CScannerDriver* driver);
  ~CMsgWndStartGuard();
  CMsgWndStartGuard(const CMsgWndStartGuard&) = delete;
  CMsgWndStartGuard& operator=(const CMsgWndStartGuard&) = delete;

 private:
  CScannerDriver* m_driver;
  int m_exceptions;
};

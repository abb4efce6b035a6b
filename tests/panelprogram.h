// The panel program under Wine for the end-to-end tests: installed where
// the driver's service window looks for it, run as its own process, and
// its windows driven with messages.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "panellink/panelproto.h"
#include "panellink/tests/testpanel.h"

namespace vztest {

inline bool WaitFor(const std::function<bool()>& done, DWORD millis) {
  const ULONGLONG end = GetTickCount64() + millis;
  while (!done()) {
    if (GetTickCount64() >= end) return false;
    Sleep(50);
  }
  return true;
}

// A panel left by an earlier run closed (it would answer in this run's
// place), the panel's stored settings and both INI sections cleared, and the
// driver pointed at the virtual scanner.
inline void StartWithoutPanel(const char* ini, const char* panelSection, const char* driverSection) {
  if (HWND old = FindWindowA(kPanelWindowClass, nullptr)) {
    DWORD_PTR ignored;
    SendMessageTimeoutA(old, WM_CLOSE_PANEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    WaitFor([] { return FindWindowA(kPanelWindowClass, nullptr) == nullptr; }, 10000);
  }
  DeletePanelKey();
  WritePrivateProfileStringA(panelSection, nullptr, nullptr, ini);
  WritePrivateProfileStringA(driverSection, nullptr, nullptr, ini);
  WritePrivateProfileStringA(driverSection, "Model", "Zerin VZ-5280CII", ini);
  WritePrivateProfileStringA(driverSection, "Connection", "STI - 0000", ini);
  if (getenv("VZ_TEST_LOG")) WritePrivateProfileStringA(driverSection, "WriteLog", "1", ini);
}

inline std::string TextOf(HWND w) {
  char b[256] = {};
  DWORD_PTR n = 0;
  if (w) SendMessageTimeoutA(w, WM_GETTEXT, sizeof b, LPARAM(b), SMTO_ABORTIFHUNG, 5000, &n);
  return b;
}

// A program of the suite where scripts/install puts it: `relative` under
// the maker's folder (ProgramFilesDir\Zerin Electronics); empty when the
// programs folder cannot be read.
inline std::filesystem::path InstalledProgram(const std::string& relative) {
  char programs[MAX_PATH] = {};
  DWORD size = sizeof programs;
  if (RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", RRF_RT_REG_SZ,
                   nullptr, programs, &size) != ERROR_SUCCESS)
    return {};
  return std::filesystem::path(programs) / "Zerin Electronics" / relative;
}

// The panel program as scripts/install leaves it, where the driver's
// service window looks for it, with the libraries it loads from the maker's
// shared folder.
class InstalledPanelProgram {
 public:
  InstalledPanelProgram() : m_program(InstalledProgram("Marquell\\deskpanel.exe").string()) {
    m_installed = !m_program.empty() && std::filesystem::exists(m_program) &&
                  std::filesystem::exists(InstalledProgram("Shared Files\\panellink.dll"));
  }
  // False when the suite is not installed (scripts/install installs it).
  bool Installed() const { return m_installed; }
  const std::string& Program() const { return m_program; }

 private:
  std::string m_program;
  bool m_installed = false;
};

// The panel program as a separate process.
class PanelProcess {
 public:
  explicit PanelProcess(const std::string& arguments = "", const std::string& program = "deskpanel.exe") {
    std::string command = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) return;
    WaitFor([&] { return (main_ = MainOf(pi_.dwProcessId)) != nullptr || Ended(); }, 20000);
  }
  ~PanelProcess() {
    if (!pi_.hProcess) return;
    if (main_ && !Ended()) {
      DWORD_PTR ignored;
      SendMessageTimeoutA(main_, WM_CLOSE_PANEL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    }
    if (WaitForSingleObject(pi_.hProcess, 15000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 9);
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  static HWND MainOf(DWORD pid) {
    for (HWND w = FindWindowExA(nullptr, nullptr, kPanelWindowClass, nullptr); w;
         w = FindWindowExA(nullptr, w, kPanelWindowClass, nullptr)) {
      DWORD owner = 0;
      GetWindowThreadProcessId(w, &owner);
      if (owner == pid) return w;
    }
    return nullptr;
  }
  bool Ended() const { return pi_.hProcess && WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; }
  HWND main() const { return main_; }
  DWORD threadId() const { return main_ ? GetWindowThreadProcessId(main_, nullptr) : 0; }
  HWND OpenDialog() const {
    DWORD_PTR ignored;
    SendMessageTimeoutA(main_, WM_SHOW_PANEL, 1, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    HWND d = nullptr;
    WaitFor([&] { return (d = FindWindowA(kPanelDialogClass, nullptr)) != nullptr; }, 10000);
    return d;
  }

 private:
  PROCESS_INFORMATION pi_{};
  HWND main_ = nullptr;
};

inline void Click(HWND dialog, int id) {
  DWORD_PTR ignored;
  SendMessageTimeoutA(GetDlgItem(dialog, id), BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored);
}

}  // namespace vztest

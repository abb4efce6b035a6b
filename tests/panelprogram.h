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

// The panel program installed where the driver's service window looks for
// it (the maker's folder under ProgramFilesDir), with the libraries it loads
// from its own folder. They are hard links to the built files where the file
// system allows, so the panel link's shared data is the driver's; whatever
// was installed there before is put back afterwards.
class InstalledPanelProgram {
 public:
  InstalledPanelProgram() {
    char programs[MAX_PATH] = {};
    DWORD size = sizeof programs;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                     RRF_RT_REG_SZ, nullptr, programs, &size) != ERROR_SUCCESS)
      return;
    const std::filesystem::path folder = std::filesystem::path(programs) / "Zerin Electronics" / "Marquell";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    m_installed = true;
    for (const char* name : {"deskpanel.exe", "panellink.dll", "stibridge.dll", "rmslant.dll", "vtqmisc.dll",
                             "vtqbfun.dll", "TableOut_Ex.dll", "cvlib32.dll"}) {
      const std::filesystem::path built = std::filesystem::absolute(name, ec);
      Entry entry{folder / name, folder / (std::string(name) + ".vzkept")};
      if (std::filesystem::exists(entry.target)) std::filesystem::rename(entry.target, entry.kept, ec);
      const bool linked = CreateHardLinkA(entry.target.string().c_str(), built.string().c_str(), nullptr) != 0;
      if (!linked && !std::filesystem::copy_file(built, entry.target, ec)) m_installed = false;
      m_entries.push_back(entry);
    }
    m_program = (folder / "deskpanel.exe").string();
  }
  ~InstalledPanelProgram() {
    std::error_code ec;
    for (const Entry& entry : m_entries) {
      // A program that has just ended may hold its file for a moment.
      for (int i = 0; i < 100 && std::filesystem::exists(entry.target) && !std::filesystem::remove(entry.target, ec);
           ++i)
        Sleep(50);
      if (std::filesystem::exists(entry.kept)) std::filesystem::rename(entry.kept, entry.target, ec);
    }
  }
  InstalledPanelProgram(const InstalledPanelProgram&) = delete;
  InstalledPanelProgram& operator=(const InstalledPanelProgram&) = delete;

  bool Installed() const { return m_installed; }
  const std::string& Program() const { return m_program; }

 private:
  struct Entry {
    std::filesystem::path target, kept;
  };
  std::vector<Entry> m_entries;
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

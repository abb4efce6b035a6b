// Starting, showing and closing the panel program, and the device hand-over.
#include <windows.h>

#include <string>

#include "panellink/helppath.h"
#include "panellink/linkstate.h"
#include "panellink/panelchannel.h"
#include "panellink/panellink.h"
#include "panellink/panelproto.h"
#include "panellink/panelwaits.h"
#include "panellink/programsfolder.h"

namespace {

// How long a starting panel program may take to wait for input.
constexpr DWORD kPanelStartLimitMillis = 30000;

struct HandleCloser {
  HANDLE h;
  ~HandleCloser() {
    if (h != nullptr) CloseHandle(h);
  }
};

}  // namespace

LONG ReadProgramsFolder(std::string& folder) {
  char buffer[kLinkMaxPath + 1] = {};
  const LONG status = RegReadValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                   "ProgramFilesDir", REG_SZ, buffer, kLinkMaxPath);
  if (status != ERROR_SUCCESS) return status;
  folder = buffer;
  return ERROR_SUCCESS;
}

extern "C" {

int32_t OpenPanel(int32_t handle, int32_t splash) {
  if (!KnownHandle(handle)) return kUnknownHandleAttach;
  std::string application;
  const LONG status = ReadProgramsFolder(application);
  if (status != ERROR_SUCCESS) return status;
  application += "\\Zerin Electronics\\Marquell\\deskpanel.exe";
  if (application.size() >= kLinkMaxPath) return ERROR_FILENAME_EXCED_RANGE;
  // The program is named apart from its command line, and quoted there, so
  // a folder with blanks can never start another program.
  std::string commandLine = "\"" + application + "\"";
  if ((splash & 0xFF) == 0) commandLine += " /NoSplash";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return static_cast<int32_t>(GetLastError());
  }
  HandleCloser processHandle{process.hProcess};
  HandleCloser threadHandle{process.hThread};
  for (DWORD waited = 0;; waited += kPanelPollMillis) {
    const DWORD w = WaitForInputIdle(process.hProcess, kPanelPollMillis);
    // Ready, or ended (a second panel program leaves at once): nothing to wait for.
    if (w != WAIT_TIMEOUT) return 0;
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) return 0;
    if (CancelRequested(static_cast<uint32_t>(handle))) return ERROR_CANCELLED;
    if (waited >= kPanelStartLimitMillis) return WAIT_TIMEOUT;
  }
}

int32_t ShowPanel(int32_t handle, int32_t show) {
  if (!KnownHandle(handle)) return 0;
  HWND front = FindWindowA(kPrescanDialogClass, nullptr);
  if (front == nullptr) front = FindWindowA(kPanelDialogClass, nullptr);
  if (front != nullptr) SetForegroundWindow(front);
  return SendToPanel(WM_SHOW_PANEL, WordOf(show & 0xFF), 0).Result();
}

int32_t LockSTI(int32_t takeBack, int32_t timeoutMillis) {
  return SendToPanel(WM_LOCK_STI, WordOf(takeBack), LongOf(timeoutMillis)).Result();
}

}  // extern "C"

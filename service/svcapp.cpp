// Service.exe: the adjustment tool. It runs once (on a named mutex, which
// goes with the process), takes its language from the command line or from
// setscan.ini, keeps out while a driver uses the scanner, has the panel
// program let go of the scanner and shows the adjustment wizard.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <string>
#include <vector>

#include "service/cmdline.h"
#include "service/guihost.h"
#include "service/pictures.h"
#include "service/texts.h"
#include "service/toolres.h"
#include "service/wizard.h"

namespace {

using namespace vz::svc;

const wchar_t kDriverWindowClass[] = L"{736434CE-D583-43e8-9B8C-C9FD1583FC0F}";

std::wstring LoadText(HINSTANCE instance, UINT id) {
  wchar_t text[256];
  const int n = LoadStringW(instance, id, text, 256);
  return std::wstring(text, n > 0 ? n : 0);
}

std::vector<std::string> CommandWords() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> words;
  for (int i = 1; argv && i < count; ++i) words.push_back(Narrow(argv[i]));
  if (argv) LocalFree(argv);
  return words;
}

// The instance mutex: held until the process ends, so a tool that crashed
// never keeps the next one out. False when another instance holds it.
HANDLE g_instanceMutex = nullptr;
bool CheckInstanceMutex(HINSTANCE instance) {
  const std::wstring name = L"VTQ_MUTEX_" + LoadText(instance, IDS_MUTEX);
  g_instanceMutex = CreateMutexW(nullptr, FALSE, name.c_str());
  if (g_instanceMutex && GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(g_instanceMutex);
    g_instanceMutex = nullptr;
    return false;
  }
  return g_instanceMutex != nullptr;
}

bool IsDriverLoaded() { return FindWindowW(kDriverWindowClass, nullptr) != nullptr; }

// False when the hand-over could not be asked for: no link library or no
// LockSTI in it.
bool LockSti(HMODULE link, int lock, int timeout) {
  using LockSTIProc = int32_t (*)(int32_t, int32_t);
  if (!link) return false;
  auto proc = reinterpret_cast<LockSTIProc>(GetProcAddress(link, "LockSTI"));
  if (!proc) return false;
  proc(lock, timeout);
  return true;
}

// A running panel program keeps the scanner open between drivers. It let it
// go when it was asked and answers a message sent after the request (it
// handles them in order); otherwise it still holds the scanner, and the
// wizard would wait for it in vain.
bool PanelStillHoldsScanner(bool asked) {
  HWND panel = FindWindowW(L"KorvanPanel", nullptr);
  if (!panel) return false;
  DWORD_PTR ignored = 0;
  return !asked || SendMessageTimeoutW(panel, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &ignored) == 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  RegisterPictureControls(instance);

  const ToolCommandLine line = WalkCommandLine(CommandWords());
  if (!line.ignoreMultiple && !CheckInstanceMutex(instance)) {
    ToolMessage(nullptr, TranslateText("The Scanner Adjustment tool is already running."),
                TranslateText("Scanner Adjustment"), MB_OK | MB_ICONINFORMATION);
    return 1;
  }
  if (line.language)
    SetLanguageId(*line.language);
  else if (auto id = ParseLanguageSetting(ReadSetscanIni("Options", "iLanguage", "XXXX")))
    SetLanguageId(*id);

  char windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryA(windows, MAX_PATH);
  const std::string linkPath = SharedLinkLibraryPath(n > 0 && n < MAX_PATH ? std::string(windows, n) : "C:\\WINDOWS");
  HMODULE link = nullptr;
  if (GetFileAttributesA(linkPath.c_str()) != INVALID_FILE_ATTRIBUTES) {
    link = LoadLibraryA(linkPath.c_str());
    if (!link) return 1;
    if (IsDriverLoaded()) {
      ToolMessage(nullptr, TranslateText("Driver in use by another program."), TranslateText("Scanner Adjustment"),
                  MB_OK | MB_ICONERROR);
      FreeLibrary(link);
      return 1;
    }
  }
  if (PanelStillHoldsScanner(LockSti(link, 0, 0))) {
    ToolMessage(nullptr,
                TranslateText(
                    "The scanner is held by the panel program, which could not be asked to let it go. Close the panel "
                    "program and start the adjustment again."),
                TranslateText("Scanner Adjustment"), MB_OK | MB_ICONERROR);
    if (link) FreeLibrary(link);
    return 1;
  }
  RunAdjustWizardDialog(instance);
  LockSti(link, 1, 60000);
  if (link) FreeLibrary(link);
  return 0;
}

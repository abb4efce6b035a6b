// Service functions of the panel's windows: libraries from the maker's
// folders, the link library, the Launch submenu, the power-message thread,
// the dialog font, placement and tooltips.
#include <windows.h>

#include <commctrl.h>
#include <cstring>
#include <shellapi.h>
#include <string>
#include <vector>

#include "deskpanel/panelapp.h"
#include "deskpanel/resource.h"
#include "deskpanel/workarea.h"
#include "isis/sdkprompt.h"
#include "panellink/panelproto.h"

namespace vz::panel {
namespace {

// A failed read or a value that is not text gives an empty string; InstalledPanelFolder then falls
// back to a fixed path.
std::string ReadWindowsFolder(const char* value) {
  char b[MAX_PATH] = {};
  // One byte is held back because registry text may lack its terminating zero; the zeroed last
  // byte then ends it.
  DWORD size = sizeof b - 1, type = 0;
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &k) !=
      ERROR_SUCCESS)
    return {};
  const LONG s = RegQueryValueExA(k, value, nullptr, &type, reinterpret_cast<BYTE*>(b), &size);
  RegCloseKey(k);
  if (s != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  return std::string(b, strnlen(b, sizeof b));
}

HMODULE LoadFrom(const std::string& folder, const char* name) {
  if (folder.empty()) return nullptr;
  const std::string path = folder + "\\" + name;
  if (path.size() >= MAX_PATH) return nullptr;
  // The flag makes Windows look for the library's own dependencies in the library's folder instead
  // of the program's.
  return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::string ModuleFolder() {
  char b[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, b, MAX_PATH);
  // A result of MAX_PATH means the name was cut off, and a cut path could point to a wrong folder.
  if (n == 0 || n >= MAX_PATH) return {};
  std::string s(b, n);
  return s.substr(0, s.find_last_of('\\'));
}

}  // namespace

// The maker's shared folders, then the program's own folder and the system
// folder; never the current folder or the PATH, where anyone may put a
// library of the same name.
HMODULE LoadSharedLibrary(const char* name) {
  // Bare file names only: a separator or a drive colon could lead out of the folders tried below.
  if (name == nullptr || std::strpbrk(name, "\\/:") != nullptr) return nullptr;
  if (HMODULE h = LoadFrom(ReadWindowsFolder("ProgramFilesDir") + "\\Zerin Electronics\\Shared Files", name)) return h;
  if (HMODULE h = LoadFrom(ReadWindowsFolder("CommonFilesDir") + "\\Zerin Electronics", name)) return h;
  if (HMODULE h = LoadFrom(ModuleFolder(), name)) return h;
  char system[MAX_PATH];
  const UINT n = GetSystemDirectoryA(system, MAX_PATH);
  // For a buffer that is too small the call returns the size needed, so a large n means that
  // system holds no path.
  if (n > 0 && n < MAX_PATH) return LoadFrom(system, name);
  return nullptr;
}

std::string InstalledPanelFolder() {
  const std::string programs = ReadWindowsFolder("ProgramFilesDir");
  return (programs.empty() ? std::string("C:\\Program Files") : programs) + "\\Zerin Electronics\\Marquell";
}

LinkLibrary::LinkLibrary() {
  module = LoadSharedLibrary("panellink.dll");
  if (module == nullptr) {
    Trace("Could not LoadLibrary(\"PANELLINK.DLL\") (%lu)", GetLastError());
    return;
  }
  // A missing export leaves its pointer null, so test each one before calling it, as
  // GetHelpFileNames does.
  GetDriverLangID = reinterpret_cast<int32_t (*)()>(GetProcAddress(module, "GetDriverLangID"));
  GetDriverHelpPath = reinterpret_cast<int32_t (*)(char*, const char*)>(GetProcAddress(module, "GetDriverHelpPath"));
  IsDriverRegistered = reinterpret_cast<int32_t (*)()>(GetProcAddress(module, "IsDriverRegistered"));
}

// The function pointers lead into the library, so no copy of them may be used after this object is
// gone.
LinkLibrary::~LinkLibrary() {
  if (module) FreeLibrary(module);
}

void GetHelpFileNames() {
  LinkLibrary link;
  if (!link.GetDriverHelpPath) return;
  char path[MAX_PATH + 1] = {};
  link.GetDriverHelpPath(path, "VZ5280C.HLP");
  App().helpOld = path;
  link.GetDriverHelpPath(path, "VZ5280II.HLP");
  App().helpNew = path;
}

namespace {

struct LaunchEntry {
  std::string path, name;
};
// The index here and the menu id go together: entry i has the id ID_LAUNCHFIRST + i, and
// LaunchProgram takes i. BuildLaunchMenu refills both at once.
std::vector<LaunchEntry> g_launch;

std::string LauncherKey() { return std::string(kPanelKey) + "\\" + kLauncherSubkey; }

// Reads one named text from the version resource of a file, in the first language and code page it
// lists. A file that is missing or has no such data gives an empty string.
std::string VersionString(const std::string& file, const char* name) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<char> info(size);
  if (!GetFileVersionInfoA(file.c_str(), 0, size, info.data())) return {};
  struct Translation {
    WORD language, codePage;
  }* t = nullptr;
  UINT length = 0;
  // The pointers returned by VerQueryValueA lead into info, so the text is copied out before info
  // is destroyed.
  if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&t), &length) ||
      length < sizeof *t)
    return {};
  char block[96];
  // The block name needs four hex digits for each number: language 0x0409 with code page 0x04B0
  // becomes 040904b0.
  wsprintfA(block, "\\StringFileInfo\\%04x%04x\\%s", t->language, t->codePage, name);
  char* text = nullptr;
  if (!VerQueryValueA(info.data(), block, reinterpret_cast<void**>(&text), &length) || text == nullptr) return {};
  return std::string(text, strnlen(text, std::min<size_t>(length, MAX_PATH)));
}

}  // namespace

// Rebuilds the submenu and g_launch from the registry. The result is that of opening the key: if
// the key does not exist, the caller gets an error code although the menu is complete with its
// grayed entry.
LONG BuildLaunchMenu() {
  PanelApp& app = App();
  if (app.menu == nullptr) return ERROR_INVALID_MENU_HANDLE;
  // Both submenus are found by position, so moving entries in the menu resource means changing
  // these numbers.
  HMENU popup = GetSubMenu(app.menu, 1);
  HMENU launch = popup ? GetSubMenu(popup, 3) : nullptr;
  if (launch == nullptr) return ERROR_INVALID_MENU_HANDLE;
  while (GetMenuItemCount(launch) > 0) DeleteMenu(launch, 0, MF_BYPOSITION);
  app.launchMenu = launch;
  g_launch.clear();
  HKEY k = nullptr;
  LONG result = RegOpenKeyExA(HKEY_CURRENT_USER, LauncherKey().c_str(), 0, KEY_READ, &k);
  if (result == ERROR_SUCCESS) {
    for (DWORD i = 0;; ++i) {
      char name[MAX_PATH], data[MAX_PATH];
      // Set anew for each value because the call overwrites both sizes with the lengths found. The
      // data size leaves one byte for the zero written below.
      DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
      const LONG s = RegEnumValueA(k, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
      if (s == ERROR_NO_MORE_ITEMS) break;
      if (s != ERROR_SUCCESS || type != REG_SZ) continue;
      data[dataSize] = 0;
      const std::string path(data, strnlen(data, dataSize));
      // The label is the product name, else the file description, else the name of the registry
      // value. A program that was removed thus still shows, and choosing it lets LaunchProgram
      // drop it.
      std::string text = VersionString(path, "ProductName");
      if (text.empty()) text = VersionString(path, "FileDescription");
      if (text.empty()) text = name;
      // Taken before push_back, so that the offset equals the index of the new entry.
      const UINT id = UINT(ID_LAUNCHFIRST + g_launch.size());
      // Keeps the value name rather than the label, since LaunchProgram deletes the registry value
      // by it.
      g_launch.push_back({path, name});
      AppendMenuA(launch, MF_STRING, id, text.c_str());
    }
    RegCloseKey(k);
  }
  if (g_launch.empty()) {
    AppendMenuA(launch, MF_STRING | MF_GRAYED, 0, Text(107).text.c_str());
  } else {
    AppendMenuA(launch, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(launch, MF_STRING, ID_LAUNCHCLEAR, Text(108).text.c_str());
  }
  return result;
}

// Returns 0 once the process is created, without waiting for it to end. On failure it shows the
// system's message, deletes the registry value and returns the error; the menu and g_launch keep
// the entry until BuildLaunchMenu runs again.
LONG LaunchProgram(HWND owner, int index) {
  if (index < 0 || size_t(index) >= g_launch.size()) return ERROR_INVALID_PARAMETER;
  // A copy, because the name is needed after the prompt, and a rebuild of g_launch in the meantime
  // would invalidate a reference.
  const LaunchEntry entry = g_launch[size_t(index)];
  // The path is the application name: a path with blanks cannot be taken
  // apart into another program and its arguments.
  std::string commandLine = "\"" + entry.path + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessA(entry.path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    // Releases only this program's handles; the started program runs on.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
  }
  // Saved at once, since later calls may replace the thread's last error.
  const DWORD error = GetLastError();
  char* text = nullptr;
  // The system allocates the buffer and stores its address in text, hence the cast and the
  // LocalFree below. Inserts are ignored because no arguments are passed. Without a message for
  // the code, text stays null.
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
  SDKPrompt(owner, text ? text : "", Text(2).text.c_str(), MB_OK | MB_ICONERROR);
  if (text) LocalFree(text);
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, LauncherKey().c_str(), 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
    RegDeleteValueA(k, entry.name.c_str());
    RegCloseKey(k);
  }
  return LONG(error);
}

// Changes the registry only; the menu and g_launch follow at the next BuildLaunchMenu.
void ClearLaunchList() { RegDeleteKeyA(HKEY_CURRENT_USER, LauncherKey().c_str()); }

// --- power-message thread ---------------------------------------------------

namespace {

constexpr const char* kMessageClass = "CLASS_MARQUELL_MESSAGEWINDOW";
// The start of the WM_APP range, which Windows leaves to programs for their own messages.
constexpr UINT kEndMessageThread = 0x8000;
// Shared by the power thread and its starter. The window handle is atomic because PowerThread
// stores it and StopMessageThread takes it from another thread.
struct {
  bool classRegistered = false;
  HANDLE thread = nullptr;
  HANDLE started = nullptr;
  std::atomic<HWND> window{nullptr};
} g_power;

// Denies a suspend query while a count scan runs and no driver window is found; other power events
// get TRUE.
LRESULT CALLBACK PowerWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_POWERBROADCAST) {
    if (wp != 0 /* PBT_APMQUERYSUSPEND */) return TRUE;
    if (FindDriverWindow() != nullptr || !IsCountScanRunning()) return TRUE;
    // Bit 0 tells whether the user may be prompted; without it the denial is silent.
    if (lp & 1) {
      // The answer goes out first, as the sender would otherwise wait until the box is closed. The
      // value returned below then no longer counts.
      ReplyMessage(BROADCAST_QUERY_DENY);
      const MessageLookup t = Text(1028);
      SDKPrompt(GetActiveWindow(), t.text.c_str(), Text(2).text.c_str(), MB_OK | MB_ICONINFORMATION | MB_SYSTEMMODAL);
    }
    return BROADCAST_QUERY_DENY;
  }
  if (m == kEndMessageThread) {
    // Only the thread that created a window can destroy it, so StopMessageThread posts this
    // message. PostQuitMessage then ends the loop in PowerThread.
    DestroyWindow(w);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

DWORD WINAPI PowerThread(void*) {
  // A top-level window that is never shown; a message-only window would not receive broadcasts
  // such as WM_POWERBROADCAST.
  HWND w = CreateWindowExA(0, kMessageClass, "", 0, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                           nullptr, App().instance, nullptr);
  const DWORD error = w ? 0 : GetLastError();
  g_power.window = w;
  // Signalled after a failure too, so the starter need not wait out its time limit. The handle is
  // stored before, so it can be read once the wait ends.
  SetEvent(g_power.started);
  if (!w) return error;
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  return 0;
}

}  // namespace

// True means that the thread was created; g_power.window stays null if the thread could not make
// its window.
bool StartMessageThread() {
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = PowerWndProc;
  wc.hInstance = App().instance;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = kMessageClass;
  // A class that is already registered will do, so a repeated start does not fail here.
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
  // The exchange empties the handle, so a second call posts nothing.
  if (HWND w = g_power.window.exchange(nullptr)) PostMessageA(w, kEndMessageThread, 0, 0);
  if (g_power.thread) {
    WaitForSingleObject(g_power.thread, 5000);
    CloseHandle(g_power.thread);
    g_power.thread = nullptr;
  }
  // Comes after the wait because a class cannot be unregistered while a window of it exists.
  if (g_power.classRegistered) UnregisterClassA(kMessageClass, App().instance);
  g_power.classRegistered = false;
}

// --- font, placement, tooltips ---------------------------------------------

void CreateDialogFont(HWND window) {
  // The text has the form face/points: "Name/10" gives the face Name at 10 points. Without a slash
  // the whole text is the face and 9 points apply.
  const std::string fontText = Text(1).text;
  const size_t slash = fontText.find('/');
  const std::string face = fontText.substr(0, slash);
  int points = 9;
  // Text without digits reads as 0 and is raised to 1.
  if (slash != std::string::npos) points = std::max(1, std::min(72, std::atoi(fontText.c_str() + slash + 1)));
  HDC dc = GetDC(window);
  const int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSY) : 96;
  if (dc) ReleaseDC(window, dc);
  // A point is 1/72 inch: 9 points at 96 dpi give 9 * 96 / 72 = 12 pixels.
  App().fontHeight = MulDiv(points, dpi, 72);
  // A negative height asks for the height of the characters, not of the cell. The face name is cut
  // to leave room for its terminating zero.
  App().dialogFont = CreateFontA(-App().fontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS,
                                 face.substr(0, LF_FACESIZE - 1).c_str());
}

// Gives the font to the direct children and leaves their sizes alone. Call CreateDialogFont first,
// or nothing happens. The controls do not own the font, so it must outlive them.
void ScaleLayout(HWND dialog) {
  if (!App().dialogFont) return;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    SendMessageA(c, WM_SETFONT, WPARAM(App().dialogFont), FALSE);
}

void MoveIntoWorkArea(HWND window, RECT r) {
  RECT desktop{};
  GetClientRect(GetDesktopWindow(), &desktop);
  Rect work{desktop.left, desktop.top, desktop.right, desktop.bottom};
  // Without a taskbar, or if its position cannot be had, the whole desktop rectangle counts as the
  // work area.
  if (FindWindowA("Shell_TrayWnd", nullptr)) {
    APPBARDATA abd{};
    abd.cbSize = sizeof abd;
    if (SHAppBarMessage(ABM_GETTASKBARPOS, &abd)) {
      const Rect t{abd.rc.left, abd.rc.top, abd.rc.right, abd.rc.bottom};
      work = WorkArea(work, t, TaskbarEdge(t));
    }
  }
  // The Rect arguments select the other overload, which works out the place; this one only applies
  // it.
  const Rect moved = vz::panel::MoveIntoWorkArea(Rect{r.left, r.top, r.right, r.bottom}, work);
  SetWindowPos(window, nullptr, moved.left, moved.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void SetAlwaysOnTop(HWND window, bool noShow, bool on) {
  if (!window) return;
  // With noShow a hidden window stays hidden; otherwise each call also shows it.
  const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | (noShow ? 0 : SWP_SHOWWINDOW);
  if (on) {
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, flags);
  } else {
    SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, flags);
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
  }
}

void AddTooltip(HWND parent, HWND tool, const std::string& text, bool alsoWhileDisabled) {
  if (!tool) return;
  // One tooltip window serves all tools of a window: the mouse messages of
  // the window itself reach only one tooltip that watches it.
  constexpr const char* kTooltipProperty = "VzPanelTooltip";
  HWND tip = static_cast<HWND>(GetPropA(parent, kTooltipProperty));
  // The property holds a bare handle that can outlast its window, so the handle is checked before
  // reuse.
  if (!tip || !IsWindow(tip)) {
    tip =
        CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, parent, nullptr, App().instance, nullptr);
    if (!tip) return;
    SetPropA(parent, kTooltipProperty, tip);
  }
  SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  TOOLINFOA ti{};
  ti.cbSize = sizeof ti;
  // uId is here the control's window handle, so the tool covers the whole control. TTF_SUBCLASS
  // lets the tooltip catch the mouse messages itself, with no relaying by the window procedure.
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = parent;
  ti.uId = UINT_PTR(tool);
  std::string copy = text;
  ti.lpszText = copy.data();
  SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&ti));
  if (!alsoWhileDisabled) return;
  // A disabled control gets no mouse messages; its parent does, over the
  // control's place, which a second tool covers.
  TOOLINFOA area{};
  area.cbSize = sizeof area;
  area.uFlags = TTF_SUBCLASS;
  area.hwnd = parent;
  // Without TTF_IDISHWND this is a plain number that must be unique among the parent's tools, so
  // the control needs an id of its own.
  area.uId = UINT_PTR(GetDlgCtrlID(tool));
  GetWindowRect(tool, &area.rect);
  // The tool's rectangle is in client coordinates of the parent, and the RECT is converted as two
  // points. It is fixed from here on: a control moved later leaves this area behind.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area.rect), 2);
  area.lpszText = copy.data();
  SendMessageA(tip, TTM_ADDTOOLA, 0, LPARAM(&area));
}

}  // namespace vz::panel

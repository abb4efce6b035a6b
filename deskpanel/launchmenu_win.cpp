// The tray menu's Launch submenu: the programs listed under the panel key,
// named by their version resources, started on the operator's choice.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "deskpanel/panelapp.h"
#include "deskpanel/resource.h"
#include "isis/sdkprompt.h"
#include "panellink/panelproto.h"

namespace vz::panel {
namespace {

// One program of the submenu: path is what gets started, name is the registry value it came from,
// which LaunchProgram needs to delete the entry again.
struct LaunchEntry {
  std::string path, name;
};
// The order here is the order of the command ids: index i belongs to the menu item ID_LAUNCHFIRST
// + i, so list and menu are rebuilt together.
std::vector<LaunchEntry> g_launch;

std::string LauncherKey() { return std::string(kPanelKey) + "\\" + kLauncherSubkey; }

// Pads to four lower-case hex digits, as a string block's name needs: 0x409 gives "0409".
std::string Hex4(WORD v) {
  char b[8];
  std::snprintf(b, sizeof b, "%04x", unsigned(v));
  return b;
}

}  // namespace

bool GetFileVersionString(const std::string& file, const char* name, std::string& text, DWORD& error) {
  text.clear();
  const auto fail = [&error] {
    // The last error may be 0 when a query finds nothing, and 0 would read as success, so a
    // nonzero code takes its place.
    error = GetLastError() ? GetLastError() : ERROR_RESOURCE_TYPE_NOT_FOUND;
    return false;
  };
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file.c_str(), &ignored);
  if (size == 0) return fail();
  std::vector<char> info(size);
  if (!GetFileVersionInfoA(file.c_str(), 0, size, info.data())) return fail();
  struct Translation {
    WORD language, codePage;
  }* t = nullptr;
  UINT length = 0;
  // A translation entry is two words, so fewer than 4 bytes means there is none. Only the first
  // pair is used.
  if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&t), &length) ||
      length < sizeof *t)
    return fail();
  // Language 0x0409 and code page 0x04b0 lead to \StringFileInfo\040904b0\ProductName.
  const std::string block = "\\StringFileInfo\\" + Hex4(t->language) + Hex4(t->codePage) + "\\" + name;
  char* found = nullptr;
  if (!VerQueryValueA(info.data(), block.c_str(), reinterpret_cast<void**>(&found), &length) || found == nullptr)
    return fail();
  // found points into info, so the text is copied before that buffer goes.
  text.assign(found, strnlen(found, std::min<size_t>(length, MAX_PATH)));
  return true;
}

namespace {

std::string VersionString(const std::string& file, const char* name) {
  std::string text;
  DWORD error = 0;
  return GetFileVersionString(file, name, text, error) ? text : std::string();
}

}  // namespace

// Returns the code of opening the registry key. An absent key gives an error although the menu is
// complete by then, holding only the greyed text 107.
LONG BuildLaunchMenu() {
  PanelApp& app = App();
  if (app.menu == nullptr) return ERROR_INVALID_MENU_HANDLE;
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
      // One byte is kept back for the terminator written below, as registry data need not end in
      // one.
      DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
      const LONG s = RegEnumValueA(k, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
      if (s == ERROR_NO_MORE_ITEMS) break;
      if (s != ERROR_SUCCESS || type != REG_SZ) continue;
      data[dataSize] = 0;
      const std::string path(data, strnlen(data, dataSize));
      std::string text = VersionString(path, "ProductName");
      if (text.empty()) text = VersionString(path, "FileDescription");
      if (text.empty()) text = name;
      // Taken from the list size and not from i, so a skipped value leaves no gap: if the second
      // of three is not REG_SZ, the third gets ID_LAUNCHFIRST + 1.
      const UINT id = UINT(ID_LAUNCHFIRST + g_launch.size());
      g_launch.push_back({path, name});
      AppendMenuA(launch, MF_STRING, id, text.c_str());
    }
    RegCloseKey(k);
  }
  if (g_launch.empty()) {
    AppendMenuA(launch, MF_STRING | MF_GRAYED, 0, GetMessageText(107).text.c_str());
  } else {
    AppendMenuA(launch, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(launch, MF_STRING, ID_LAUNCHCLEAR, GetMessageText(108).text.c_str());
  }
  return result;
}

LONG LaunchProgram(HWND owner, int index) {
  if (index < 0 || size_t(index) >= g_launch.size()) return ERROR_INVALID_PARAMETER;
  // A copy, so the name is still there for the deletion below even if g_launch is rebuilt
  // meanwhile.
  const LaunchEntry entry = g_launch[size_t(index)];
  // The path is the application name: a path with blanks cannot be taken
  // apart into another program and its arguments.
  std::string commandLine = "\"" + entry.path + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (CreateProcessA(entry.path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 0;
  }
  const DWORD error = GetLastError();
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
  SDKPrompt(owner, text ? text : "", GetMessageText(2).text.c_str(), MB_OK | MB_ICONERROR);
  if (text) LocalFree(text);
  // A program that cannot be started loses its registry value; the submenu shows this only after
  // the next BuildLaunchMenu.
  HKEY k = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, LauncherKey().c_str(), 0, KEY_SET_VALUE, &k) == ERROR_SUCCESS) {
    RegDeleteValueA(k, entry.name.c_str());
    RegCloseKey(k);
  }
  return LONG(error);
}

void ClearLaunchList() { RegDeleteKeyA(HKEY_CURRENT_USER, LauncherKey().c_str()); }

}  // namespace vz::panel

// Libraries the panel loads by name, from the maker's shared folders, its own
// folder or the system folder; and the folder it is installed in.
#include <windows.h>

#include <cstring>
#include <string>

#include "deskpanel/panelapp.h"

namespace vz::panel {
namespace {

std::string ReadWindowsFolder(const char* value) {
  char b[MAX_PATH] = {};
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
  return LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

std::string ModuleFolder() {
  char b[MAX_PATH];
  const DWORD n = GetModuleFileNameA(nullptr, b, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  std::string s(b, n);
  return s.substr(0, s.find_last_of('\\'));
}

}  // namespace

// The maker's shared folders, then the program's own folder and the system
// folder; never the current folder or the PATH, where anyone may put a
// library of the same name.
HMODULE LoadSharedLibrary(const char* name) {
  if (name == nullptr || std::strpbrk(name, "\\/:") != nullptr) return nullptr;
  if (HMODULE h = LoadFrom(ReadWindowsFolder("ProgramFilesDir") + "\\Zerin Electronics\\Shared Files", name)) return h;
  if (HMODULE h = LoadFrom(ReadWindowsFolder("CommonFilesDir") + "\\Zerin Electronics", name)) return h;
  if (HMODULE h = LoadFrom(ModuleFolder(), name)) return h;
  char system[MAX_PATH];
  const UINT n = GetSystemDirectoryA(system, MAX_PATH);
  if (n > 0 && n < MAX_PATH) return LoadFrom(system, name);
  return nullptr;
}

std::string InstalledPanelFolder() {
  const std::string programs = ReadWindowsFolder("ProgramFilesDir");
  return (programs.empty() ? std::string("C:\\Program Files") : programs) + "\\Zerin Electronics\\Marquell";
}

}  // namespace vz::panel

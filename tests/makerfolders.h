// What the driver's search of the maker's folders finds, for tests that
// plant files there: the shared folder below the system's program folder.
#pragma once

#include <windows.h>

#include <filesystem>

namespace vztest {

// "<ProgramFilesDir>\Zerin Electronics\Shared Files", made when missing.
inline std::filesystem::path MakerSharedFolder() {
  char programs[MAX_PATH] = {};
  HKEY key = nullptr;
  DWORD size = sizeof programs - 1;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &key) == 0) {
    RegQueryValueExA(key, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(programs), &size);
    RegCloseKey(key);
  }
  const std::filesystem::path folder = std::filesystem::path(programs) / "Zerin Electronics" / "Shared Files";
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace vztest

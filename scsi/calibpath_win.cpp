/*
 * Builds the cache file's path from the user's application-data folder, which it asks of shell32
 * at run time, and copies it out only when it fits whole.
 */
#include "scsi/calibpath_win.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "scsi/gammacache.h"

namespace vz {

namespace {

constexpr int kCsidlAppData = 26;
using SHGetSpecialFolderPathAFn = BOOL(WINAPI*)(HWND, LPSTR, int, BOOL);

// Lets unique_ptr own the module, so each return path releases shell32.
struct LibraryCloser {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};

}  // namespace

bool GetCalibrationFilePath(char* buffer, std::size_t size) {
  if (!buffer || size == 0) return false;
  // From here on a failure leaves the caller an empty string.
  buffer[0] = 0;
  // shell32 is loaded by name only here, so the driver does not import it.
  std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryCloser> shell(LoadLibraryA("shell32.dll"));
  if (!shell) return false;
  const auto getFolder =
      reinterpret_cast<SHGetSpecialFolderPathAFn>(GetProcAddress(shell.get(), "SHGetSpecialFolderPathA"));
  if (!getFolder) return false;
  char appData[MAX_PATH] = {};
  if (!getFolder(nullptr, appData, kCsidlAppData, TRUE)) return false;

  const std::string path = CalibrationFilePath(appData).string();
  // The >= keeps room for the terminator: a 260-byte buffer takes at most 259 characters.
  if (path.empty() || path.size() >= size) return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace vz

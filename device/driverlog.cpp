// The driver log: level, writers, message lines, hex dumps, and the backup
// of the settings file.
#include "device/driverlog.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "device/cscanner.h"
#include "device/isisnames.h"

namespace vz {
namespace {

std::optional<std::filesystem::path> TempFolder() {
  char path[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(sizeof path, path);
  // GetTempPathA answers 0 on failure and the size it needs when the buffer is too small; in
  // neither case does the buffer hold a usable path.
  if (n == 0 || n > MAX_PATH) return std::nullopt;
  return std::filesystem::path(path);
}

// The real local date and time of each line.
LogTime LocalNow() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return LogTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

}  // namespace

DriverLogFile& DriverLog() {
  // Built on the first call, whichever thread makes it; C++ lets just one thread construct a local
  // static while others wait.
  static DriverLogFile log(TempFolder, LocalNow, [] { return static_cast<uint32_t>(GetCurrentThreadId()); });
  return log;
}

void LogMessage(uint32_t message, uintptr_t arg1, const void* arg2, const int32_t* result) {
  DriverLog().WriteLogFile(FormatIsisMessage(message, arg1, arg2, result));
}

bool BackupIniFile(const char* fileName) {
  if (!fileName || !*fileName) return false;
  char found[MAX_PATH] = {};
  char* filePart = nullptr;
  // The .INI extension is added only when the name has none. A result as large as the buffer or
  // larger is the size needed, not a path found.
  const DWORD n = SearchPathA(nullptr, fileName, ".INI", sizeof found, found, &filePart);
  if (n == 0 || n >= sizeof found || !filePart) return false;
  std::string base = filePart;
  // Only the last extension goes: "a.b.ini" gives the base "a.b", hence a.b.BAK and a.b.BA0.
  if (const size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  const auto folder = TempFolder();
  if (!folder) return false;
  auto generation = [&](int i) { return *folder / (base + ".BA" + std::to_string(i)); };
  // The shift has to come before the move below, because MoveFileA does not replace an existing
  // file and needs the name .BA0 free.
  ShiftGenerations(generation, 9);
  const std::filesystem::path bak = *folder / (base + ".BAK");
  // The result is ignored: on a first backup there is no .BAK to move, and the copy must go ahead
  // all the same.
  MoveFileA(bak.string().c_str(), generation(0).string().c_str());
  // FALSE lets the copy overwrite a .BAK that the move could not take away.
  return CopyFileA(found, bak.string().c_str(), FALSE) != FALSE;
}

}  // namespace vz

int GetDriverLogLevel() { return vz::DriverLog().Level(); }
void SetDriverLogLevel(int level) { vz::DriverLog().SetLevel(level); }

void DriverLogPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vz::DriverLog().LogVPrintf(format, args);
  va_end(args);
}

bool CScannerDriver::IsDriverLogOn() const { return vz::DriverLog().On(); }

void CScannerDriver::WriteLogFile(const char* text) { vz::DriverLog().WriteLogFile(text ? text : ""); }

void CScannerDriver::LogText(const char* text) { vz::DriverLog().LogText(text); }

void CScannerDriver::LogPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vz::DriverLog().LogVPrintf(format, args);
  va_end(args);
}

// Only writes the line; raising the error is left to the caller.
void CScannerDriver::LogThrow(const char* where, int32_t code) { LogPrintf("%s; throw %d", where, code); }

/*
 * Keeps one module handle per object: Load replaces it, GetProc looks names up in it and Free
 * clears it. LoadQuietly does the loading for both Load and IsPresent and leaves the load's own
 * error code in GetLastError.
 */
#include "stibridge/library.h"

#include <cstdio>

#include "isis/sdkprompt.h"
#include "stibridge/bridgetrace.h"

namespace {

// Loads with the system's error boxes off for this thread only.
HMODULE LoadQuietly(const char* name) {
  DWORD old = 0;
  SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old);
  HMODULE module = LoadLibraryA(name);
  // Taken before the error mode is restored, since that call may change the code that Load prints.
  const DWORD error = GetLastError();
  SetThreadErrorMode(old, nullptr);
  SetLastError(error);
  return module;
}

}  // namespace

std::string CLibrary::SystemPath(const char* name) {
  char dir[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return name;
  return std::string(dir) + "\\" + name;
}

HMODULE CLibrary::Load(const char* name) {
  // The previous library goes first, so it is gone even when this load fails.
  Free();
  BridgeTrace("loadlibrary %s...\r\n", name);
  m_hModule = LoadQuietly(name);
  if (!m_hModule) {
    char text[300 + MAX_PATH];
    std::snprintf(text, sizeof text, "Can not Load %.259s.(%lu)", name, GetLastError());
    SDKPrompt(nullptr, text, "Error", SDK_PROMPT_OK);
    return nullptr;
  }
  m_strName.assign(name, strnlen(name, MAX_PATH - 1));
  BridgeTrace("loadlibrary success\r\n");
  return m_hModule;
}

void CLibrary::Free() {
  if (!m_hModule) return;
  BridgeTrace("freelibrary %s...\r\n", m_strName.c_str());
  if (FreeLibrary(m_hModule)) BridgeTrace("freelibrary success\r\n");
  // Cleared even when FreeLibrary fails, so a second Free does nothing.
  m_hModule = nullptr;
}

FARPROC CLibrary::GetProc(const char* name) const { return m_hModule ? GetProcAddress(m_hModule, name) : nullptr; }

bool CLibrary::IsPresent(const char* name) {
  HMODULE module = LoadQuietly(name);
  if (!module) return false;
  FreeLibrary(module);
  return true;
}
